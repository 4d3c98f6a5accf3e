/*
 * Splits IDS text into tokens for the parser. Each call of next() skips blanks and comments, then
 * decides from the first character, with a look ahead for numbers, which token follows. Each token
 * leaves through finish(), which records its extent in the input.
 */
#include "game/idslexer.h"

#include "frame/failure.h"
#include "frame/lexing.h"

namespace kavix::game {

namespace {

using frame::is_digit;
using frame::is_letter;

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

// Call this once in_.pos stands past the token: start and the current position bound what is
// marked.
Token Lexer::finish(Tok kind, size_t start) {
  in_.mark_token(start);
  frame::lex_advance(in_);
  Token t;
  t.kind = kind;
  return t;
}

Token Lexer::next() {
  for (;;) {
    const size_t start = in_.pos;
    if (in_.at_end()) return finish(Tok::Eof, start);
    const char c = in_.peek();
    if (frame::skip_blank(in_, true) || frame::skip_comment(in_)) continue;
    switch (c) {
      case '(': ++in_.pos; return finish(Tok::LParen, start);
      case ')': ++in_.pos; return finish(Tok::RParen, start);
      case ':': ++in_.pos; return finish(Tok::Colon, start);
      case '*': ++in_.pos; return finish(Tok::Star, start);
      case ',': ++in_.pos; return finish(Tok::Comma, start);
      default: break;
    }
    // Without a hex digit after it, "0x" is no hex number: the 0 is read as a decimal and the x
    // starts a word.
    if (c == '0' && in_.peek(1) == 'x' && in_.has(2) && hex_value(in_.peek(2)) >= 0) {
      in_.pos += 2;
      uint32_t v = 0;
      int d;
      while (!in_.at_end() && (d = hex_value(in_.peek())) >= 0) {
        v = v * 16u + static_cast<uint32_t>(d);
        ++in_.pos;
      }
      Token t = finish(Tok::Integer, start);
      // The sum is unsigned and wraps at 32 bits, so 0xFFFFFFFF becomes -1.
      t.value = static_cast<int32_t>(v);
      return t;
    }
    // A minus sign counts only directly before a digit.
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
      // Must follow finish(), which marks the token that last_token() returns.
      t.text = in_.last_token();
      return t;
    }
    frame::invalid_character(in_);
  }
}

}  // namespace kavix::game
