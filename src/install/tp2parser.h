// The grammars of mod scripts (TP2) and of the installation log, on the dialogue sources' lexer.
#pragma once
#include <string>
#include <vector>

#include "dialogue/dparser.h"
#include "frame/parse.h"
#include "frame/session.h"
#include "install/log.h"
#include "install/tp2_model.h"

namespace kavix::install {

// ACTION_IF and parentheses nested deeper than this are a parse error (no stack overflow on
// hostile input; real mods nest a few levels).
inline constexpr int kMaxNesting = 100;
// Operators (AND, OR, NOT) in one condition: a chain of them is destroyed recursively.
inline constexpr int kMaxOperators = 1000;

// A whole TP2 file. @n texts stay translation references: no game is consulted while parsing.
// `literals`, when given, collects the literal texts of the script.
Tp2File tp2_file(frame::LexerInput& in, dialogue::Literals* literals = nullptr);
// (file, #language, #component) triples, each an Installed entry.
std::vector<LogEntry> log_file(frame::LexerInput& in);

// The files through the parse wrapper, timed under "parsing .tp2 files" / "parsing .log files".
Tp2File parse_tp2_file(frame::Session& session, const std::string& name);
std::vector<LogEntry> parse_log_file(frame::Session& session, const std::string& name);
// The log's text, read from the file `name`.
std::vector<LogEntry> parse_log_text(frame::Session& session, const std::string& name, std::string text);

}  // namespace kavix::install
