/*
 * Both functions end in one guarded step that obtains the text, builds the LexerInput and runs the
 * grammar entry, so a failed read is reported just like a failed parse.
 */
#include "frame/parse_file.h"

#include "frame/stats.h"
#include "frame/util.h"

namespace kavix::frame {

void parse_file_with(Session& session, const std::string& name, const std::string& label,
                     const std::function<void(LexerInput&)>& entry) {
  parse_text_with(session, name, std::nullopt, label, entry);
}

// An empty but present text is parsed as it is; only nullopt makes the file be read.
void parse_text_with(Session& session, const std::string& name, std::optional<std::string> text,
                     const std::string& label, const std::function<void(LexerInput&)>& entry) {
  report_and_pass_on(session.console, [&] {
    // Under the size limit of every loaded file, whatever the name points at.
    LexerInput in(session.console, name, text ? std::move(*text) : read_source(session.console, name));
    // The text is loaded before this call, so the label's time covers the entry alone.
    frame::time(session.timings, label, [&] { entry(in); });
  }, "ERROR: parsing [%s]: %s\n", name.c_str());
  session.console.log_or_print("[%s] parsed\n", name.c_str());
}

}  // namespace kavix::frame
