// Parse contexts and the one error report that every lexer and grammar uses.
//
// Whoever starts parsing a file or text pushes a context; the lexers keep its line and
// column up to date token by token; the error report reads it. A nested context parses a
// piece of an enclosing text on its own: its positions continue the enclosing ones and its
// errors are warnings.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "frame/failure.h"

namespace kavix::util {

// The text a lexer reads, its position, and the last token it took.
class LexerInput {
 public:
  explicit LexerInput(std::string text) : text_(std::move(text)) {}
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

  size_t pos = 0;  // the next byte to read

 private:
  std::string text_;
  size_t token_start_ = 0, token_len_ = 0;
};

struct ParseContext {
  int line = 1;
  int column = 0;
  int width = 0;
  std::string name;
  const LexerInput* input = nullptr;  // not owned
  bool warnings_only = false;
};

// --- the context stack (process-wide; empty between file parses) ---
void push_context(const std::string& name, const LexerInput* input);
void pop_context();
// The top context; with an empty stack an error message and a Failure.
ParseContext& current_context();
size_t context_depth();
// Empties the stack (tests).
void reset_contexts();

// --- starting a lexer: each pushes a context for the new input; pop it when done ---
// Reads the whole open channel (the caller closes it).
std::unique_ptr<LexerInput> start_lexing_file(const std::string& name, std::FILE* f);
std::unique_ptr<LexerInput> start_lexing_string(const std::string& name, std::string text);
// A nested context: it starts where the current token began and reports warnings.
std::unique_ptr<LexerInput> start_lexing_embedded(const std::string& description, std::string text);

// Owns a lexer input and its context; pops the context when it goes away.
class LexingScope {
 public:
  enum class Kind { String, Embedded };
  LexingScope(const std::string& name, std::string text, Kind kind = Kind::String);
  ~LexingScope();
  LexingScope(const LexingScope&) = delete;
  LexingScope& operator=(const LexingScope&) = delete;
  LexerInput& input() { return *input_; }

 private:
  std::unique_ptr<LexerInput> input_;
  size_t depth_;
};

// Pops the context pushed just before it (at the depth it was made), also on unwinding.
class ContextPop {
 public:
  ContextPop() : depth_(context_depth()) {}
  ~ContextPop();
  ContextPop(const ContextPop&) = delete;
  ContextPop& operator=(const ContextPop&) = delete;

 private:
  size_t depth_;
};

// --- lexer bookkeeping on the current context ---
void lex_new_line();
void lex_tab();
// The token just marked in `in`: width is its length, the column moves past it.
void lex_advance(const LexerInput& in);
// The same for a token that may hold line feeds.
void lex_advance_multiline(const LexerInput& in);

// The text without its first and last character.
std::string strip_ends(std::string_view text);

// A token as error reports show it: whole up to kShownTokenBytes bytes, otherwise its first
// kShownTokenBytes followed by " ... (N bytes)", so that a huge token is not echoed whole.
inline constexpr size_t kShownTokenBytes = 256;
std::string shown_token(std::string_view token);

// Print the error report at the current context and throw ParseError.
[[noreturn]] void lexer_error(const std::string& message);
[[noreturn]] void parse_error(const std::string& message);
// The option parser's integer conversion; a parse error "Not An Integer" when it fails.
int checked_int(std::string_view text);

// Decimal text (optional "-", digits) as a 32-bit value; false when it does not fit in 32 bits
// (values up to 4294967295 are taken as their two's-complement reading).
bool decimal_int32(std::string_view text, int32_t& out);

// One token of lookahead over a lexer, as every grammar here reads its tokens.
template <class Lexer>
class Lookahead {
 public:
  using Token = decltype(std::declval<Lexer&>().next());
  explicit Lookahead(LexerInput& in) : lexer_(in) {}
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
  std::optional<Token> ahead_;
};

}  // namespace kavix::util
