/*
 * Keeps each input's line, column and token width current and turns them into error reports.
 * Lexers mark a token and then call the matching lex_ function; from then on the token covers
 * column - width to column - 1, which is what report() prints. Both error functions end in
 * report(), which always throws, so code after them does not run.
 */
#include "frame/parse.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "frame/arg.h"
#include "frame/console.h"
#include "frame/util.h"

namespace kavix::frame {

namespace {

// warnings_only changes just the printed label; ParseError is thrown either way.
[[noreturn]] void report(const LexerInput& in, const char* kind, const std::string& message) {
  // A 5-byte token that began at column 10 leaves column 15 and width 5, shown as 10-14.
  const ParseContext& c = in.context();
  const std::string near = shown_token(in.last_token());
  in.console().log_and_print("\n[%s] %s %s at line %d column %d-%d\nNear Text: %s\n\t%s\n", c.name.c_str(),
                             c.warnings_only ? "WARNING" : "ERROR", kind, c.line, c.column - c.width, c.column - 1,
                             near.c_str(), message.c_str());
  // The report above may go to the log only: the failure says what and where too.
  throw ParseError(format("[%s] %s error at line %d column %d-%d: %s", c.name.c_str(),
                          std::strcmp(kind, "LEXER") == 0 ? "lexer" : "parse", c.line, c.column - c.width,
                          c.column - 1, message.c_str()));
}

}  // namespace

LexerInput::LexerInput(Console& console, std::string name, std::string text)
    : text_(std::move(text)), console_(&console) {
  context_.name = std::move(name);
}

// Copies the position once and keeps no link to outer, so later moves in either input do not
// affect the other; only the console is shared.
LexerInput::LexerInput(const LexerInput& outer, std::string description, std::string text)
    : text_(std::move(text)), console_(outer.console_) {
  const ParseContext& o = outer.context();
  context_.name = std::move(description);
  context_.line = o.line;
  context_.column = o.column - o.width;
  context_.warnings_only = true;
}

void lex_new_line(LexerInput& in) {
  ParseContext& c = in.context();
  ++c.line;
  c.column = 1;
  c.width = 0;
}

void lex_tab(LexerInput& in) {
  ParseContext& c = in.context();
  // Goes to the next multiple of 8, even from a multiple: 3 becomes 8, and 8 becomes 16.
  c.column = c.column - (c.column % 8) + 8;
}

void lex_advance(LexerInput& in) {
  ParseContext& c = in.context();
  c.width = static_cast<int>(in.last_token().size());
  c.column += c.width;
}

// Width restarts at each line feed, so a report covers only the token's last line: "ab", a line
// feed and "cd" end at column 3 with width 2.
void lex_advance_multiline(LexerInput& in) {
  ParseContext& c = in.context();
  c.width = 0;
  for (char ch : in.last_token()) {
    if (ch == '\n') {
      ++c.line;
      c.column = 1;
      c.width = 0;
    } else {
      ++c.column;
      ++c.width;
    }
  }
}

std::string strip_ends(std::string_view text) {
  // Without this check, size() - 2 would wrap around for shorter text.
  if (text.size() < 2) return std::string();
  return std::string(text.substr(1, text.size() - 2));
}

std::string shown_token(std::string_view token) {
  if (token.size() <= kShownTokenBytes) return std::string(token);
  return std::string(token.substr(0, kShownTokenBytes)) + format(" ... (%zu bytes)", token.size());
}

void lexer_error(const LexerInput& in, const std::string& message) { report(in, "LEXER", message); }

void parse_error(const LexerInput& in, const std::string& message) { report(in, "PARSE", message); }

int checked_int(const LexerInput& in, std::string_view text) {
  std::optional<int> v = frame::to_int(text);
  // The error is placed at the input's last token, whatever text was passed in.
  if (!v) parse_error(in, "Not An Integer");
  return *v;
}

// out is written only on success. Empty text and a lone "-" fail.
bool decimal_int32(std::string_view text, int32_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<uint64_t>(ch - '0');
    // Checking after each digit keeps v below 2^36, so no length of text can overflow it.
    if (v > 0xFFFFFFFFull) return false;
  }
  // -2147483648 passes and -2147483649 does not.
  if (negative && v > 0x80000000ull) return false;
  uint32_t bits = static_cast<uint32_t>(v);
  // Negating as unsigned avoids signed overflow for -2147483648, whose bits 0x80000000 stay the
  // same.
  if (negative) bits = 0u - bits;
  out = static_cast<int32_t>(bits);
  return true;
}

}  // namespace kavix::frame
