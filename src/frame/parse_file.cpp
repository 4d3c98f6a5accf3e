#include "frame/parse_file.h"

#include "frame/stats.h"
#include "frame/util.h"

namespace kavix::util {

void parse_file_with(const std::string& name, const std::string& label,
                     const std::function<void(LexerInput&)>& entry) {
  parse_text_with(name, std::nullopt, label, entry);
}

void parse_text_with(const std::string& name, std::optional<std::string> text, const std::string& label,
                     const std::function<void(LexerInput&)>& entry) {
  const size_t depth = context_depth();
  struct Unwind {
    size_t depth;
    ~Unwind() {
      while (context_depth() > depth) pop_context();
    }
  };
  report_and_pass_on([&] {
    Unwind unwind{depth};
    // Under the size limit of every loaded file, whatever the name points at.
    std::unique_ptr<LexerInput> in = start_lexing_string(name, text ? std::move(*text) : read_source(name));
    stats::time(label, [&] { entry(*in); });
  }, "ERROR: parsing [%s]: %s\n", name.c_str());
  log_or_print("[%s] parsed\n", name.c_str());
}

}  // namespace kavix::util
