// The one way a source file is parsed: read it, run a grammar entry over it under a timing
// label, and report.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "frame/parse.h"
#include "frame/session.h"

namespace kavix::frame {

inline constexpr const char* kParsingBaf = "parsing .baf files";
inline constexpr const char* kParsingBcs = "parsing .bcs files";
inline constexpr const char* kParsingTp2 = "parsing .tp2 files";
inline constexpr const char* kParsingTra = "parsing .tra files";
inline constexpr const char* kParsingD = "parsing .d files";
inline constexpr const char* kParsingLog = "parsing .log files";

// Runs `entry` over the file's text. Prints "[NAME] parsed" on success; on a failure prints
// "ERROR: parsing [NAME]: TEXT" and passes the failure on.
void parse_file_with(Session& session, const std::string& name, const std::string& label,
                     const std::function<void(frame::LexerInput&)>& entry);

// The same over a text already read from the file.
void parse_text_with(Session& session, const std::string& name, std::optional<std::string> text,
                     const std::string& label, const std::function<void(frame::LexerInput&)>& entry);

// The grammar entry's result: parse_file(session, "x.d", kParsingD, dialogue::d_file).
template <class Entry>
auto parse_file(Session& session, const std::string& name, const std::string& label, Entry&& entry)
    -> decltype(entry(std::declval<frame::LexerInput&>())) {
  using Result = decltype(entry(std::declval<frame::LexerInput&>()));
  std::optional<Result> result;
  parse_file_with(session, name, label, [&](frame::LexerInput& in) { result.emplace(entry(in)); });
  return std::move(*result);
}

}  // namespace kavix::frame
