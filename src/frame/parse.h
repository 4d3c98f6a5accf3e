// Parse contexts and the one error report that every lexer and grammar uses.
//
// Each lexer input keeps its own context (name, line, column, the last token's width), which
// the lexers keep up to date token by token and the error report reads. An embedded input
// parses a piece of an enclosing text on its own: its positions continue the enclosing ones and
// its errors are warnings.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "frame/failure.h"

namespace kavix::frame {

class Console;

struct ParseContext {
  int line = 1;
  int column = 0;
  int width = 0;
  std::string name;
  bool warnings_only = false;
};

// The text a lexer reads, its position, the last token it took, and where it stands.
class LexerInput {
 public:
  // A file's or a string's text; its errors are reported through console under `name`.
  LexerInput(Console& console, std::string name, std::string text);
  // A piece of the enclosing input's text parsed on its own: it starts where the enclosing
  // input's last token began, and its errors are warnings.
  LexerInput(const LexerInput& outer, std::string description, std::string text);
  LexerInput(const LexerInput&) = delete;
  LexerInput& operator=(const LexerInput&) = delete;

  const std::string& text() const { return text_; }
  size_t size() const { return text_.size(); }
  bool at_end() const { return pos >= text_.size(); }
  // The byte at pos + ahead, or NUL past the end.
  char peek(size_t ahead = 0) const {
    return pos + ahead < text_.size() ? text_[pos + ahead] : '\0';
  }
  bool has(size_t ahead) const { return pos + ahead < text_.size(); }

  // Marks text[start, pos) as the last token.
  void mark_token(size_t start) {
    token_start_ = start;
    token_len_ = pos - start;
  }
  std::string_view last_token() const {
    return std::string_view(text_).substr(token_start_, token_len_);
  }
  size_t token_start() const { return token_start_; }
  size_t token_length() const { return token_len_; }
  // Makes an earlier token the last one again, to report an error at it.
  void set_token(size_t start, size_t len) {
    token_start_ = start;
    token_len_ = len;
  }

  ParseContext& context() { return context_; }
  const ParseContext& context() const { return context_; }
  Console& console() const { return *console_; }

  size_t pos = 0;  // the next byte to read

 private:
  std::string text_;
  size_t token_start_ = 0, token_len_ = 0;
  Console* console_;
  ParseContext context_;
};

// --- lexer bookkeeping on the input's context ---
void lex_new_line(LexerInput& in);
void lex_tab(LexerInput& in);
// The token just marked in `in`: width is its length, the column moves past it.
void lex_advance(LexerInput& in);
// The same for a token that may hold line feeds.
void lex_advance_multiline(LexerInput& in);

// The text without its first and last character.
std::string strip_ends(std::string_view text);

// A token as error reports show it: whole up to kShownTokenBytes bytes, otherwise its first
// kShownTokenBytes followed by " ... (N bytes)", so that a huge token is not echoed whole.
inline constexpr size_t kShownTokenBytes = 256;
std::string shown_token(std::string_view token);

// Print the error report at the input's context and throw ParseError.
[[noreturn]] void lexer_error(const LexerInput& in, const std::string& message);
[[noreturn]] void parse_error(const LexerInput& in, const std::string& message);
// The option parser's integer conversion; a parse error "Not An Integer" at in when it fails.
int checked_int(const LexerInput& in, std::string_view text);

// Decimal text (optional "-", digits) as a 32-bit value; false when it does not fit in 32 bits
// (values up to 4294967295 are taken as their two's-complement reading).
bool decimal_int32(std::string_view text, int32_t& out);

// One token of lookahead over a lexer, as every grammar here reads its tokens.
template <class Lexer>
class Lookahead {
 public:
  using Token = decltype(std::declval<Lexer&>().next());
  explicit Lookahead(LexerInput& in) : lexer_(in), in_(in) {}
  LexerInput& input() const { return in_; }
  Lexer& lexer() { return lexer_; }
  const Token& peek() {
    if (!ahead_) ahead_ = lexer_.next();
    return *ahead_;
  }
  Token take() {
    Token t = peek();
    ahead_.reset();
    return t;
  }

 private:
  Lexer lexer_;
  LexerInput& in_;
  std::optional<Token> ahead_;
};

}  // namespace kavix::frame
