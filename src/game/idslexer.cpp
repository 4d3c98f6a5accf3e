#include "game/idslexer.h"

#include "frame/failure.h"

namespace kavix::idslexer {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool is_word_char(char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '#' || c == '-' || c == '.';
}

}  // namespace

Token Lexer::finish(Tok kind, size_t start) {
  in_.mark_token(start);
  util::lex_advance(in_);
  Token t;
  t.kind = kind;
  return t;
}

Token Lexer::next() {
  for (;;) {
    const size_t start = in_.pos;
    if (in_.at_end()) return finish(Tok::Eof, start);
    const char c = in_.peek();
    switch (c) {
      case ' ':
      case '\f':
      case '\r':
        while (in_.peek() == ' ' || in_.peek() == '\f' || in_.peek() == '\r') {
          if (in_.at_end()) break;
          ++in_.pos;
        }
        in_.mark_token(start);
        util::lex_advance(in_);
        continue;
      case '\t':
        ++in_.pos;
        util::lex_tab();
        continue;
      case '\n':
        ++in_.pos;
        util::lex_new_line();
        continue;
      case '(': ++in_.pos; return finish(Tok::LParen, start);
      case ')': ++in_.pos; return finish(Tok::RParen, start);
      case ':': ++in_.pos; return finish(Tok::Colon, start);
      case '*': ++in_.pos; return finish(Tok::Star, start);
      case ',': ++in_.pos; return finish(Tok::Comma, start);
      default: break;
    }
    if (c == '/' && in_.peek(1) == '*') {
      in_.pos += 2;
      int depth = 1;
      while (depth > 0 && !in_.at_end()) {
        if (in_.peek() == '/' && in_.peek(1) == '*') {
          in_.pos += 2;
          ++depth;
        } else if (in_.peek() == '*' && in_.peek(1) == '/') {
          in_.pos += 2;
          --depth;
        } else {
          ++in_.pos;
        }
      }
      in_.mark_token(start);
      util::lex_advance_multiline(in_);
      if (depth > 0) util::lexer_error("unterminated comment");
      continue;
    }
    if (c == '/' && in_.peek(1) == '/') {
      // The end of the text ends a last comment that has no line feed.
      while (!in_.at_end() && in_.peek() != '\n') ++in_.pos;
      in_.mark_token(start);
      util::lex_advance(in_);
      if (!in_.at_end()) {
        ++in_.pos;
        util::lex_new_line();
      }
      continue;
    }
    if (c == '0' && in_.peek(1) == 'x' && in_.has(2) && hex_value(in_.peek(2)) >= 0) {
      in_.pos += 2;
      uint32_t v = 0;
      int d;
      while (!in_.at_end() && (d = hex_value(in_.peek())) >= 0) {
        v = v * 16u + static_cast<uint32_t>(d);
        ++in_.pos;
      }
      Token t = finish(Tok::Integer, start);
      t.value = static_cast<int32_t>(v);
      return t;
    }
    if (is_digit(c) || (c == '-' && in_.has(1) && is_digit(in_.peek(1)))) {
      const bool negative = c == '-';
      if (negative) ++in_.pos;
      uint32_t v = 0;
      while (!in_.at_end() && is_digit(in_.peek())) {
        v = v * 10u + static_cast<uint32_t>(in_.peek() - '0');
        ++in_.pos;
      }
      Token t = finish(Tok::Integer, start);
      t.value = static_cast<int32_t>(negative ? 0u - v : v);
      return t;
    }
    if (is_letter(c) || c == '_') {
      ++in_.pos;
      while (!in_.at_end() && is_word_char(in_.peek())) ++in_.pos;
      Token t = finish(Tok::String, start);
      t.text = in_.last_token();
      return t;
    }
    ++in_.pos;
    in_.mark_token(start);
    util::lex_advance(in_);
    // A NUL is shown as \0: the message is printed as a C string.
    util::lexer_error(c == '\0' ? std::string("invalid character [\\0]") : format("invalid character [%c]", c));
  }
}

}  // namespace kavix::idslexer
