/*
 * Each helper reads at in.pos, moves pos past what it recognises, marks those bytes as the last
 * token and only then updates line and column, because the update measures the marked token. Tabs
 * and line feeds move the position without marking a token. When a skip or take helper returns
 * false, pos is where it was, so the caller can try something else.
 */
#include "frame/lexing.h"

#include <string>

#include "frame/failure.h"

namespace kavix::frame {

// For tokens without line feeds; pos must already stand after the token.
void mark(frame::LexerInput& in, size_t start) {
  in.mark_token(start);
  frame::lex_advance(in);
}

bool next_token_start(frame::LexerInput& in, size_t& start, bool form_feed) {
  for (;;) {
    start = in.pos;
    if (in.at_end()) {
      mark(in, start);
      return false;
    }
    // Each successful skip consumes at least one byte, so the loop ends. The token itself is left
    // unread.
    if (!skip_blank(in, form_feed) && !skip_comment(in)) return true;
  }
}

bool skip_blank(frame::LexerInput& in, bool form_feed) {
  const size_t start = in.pos;
  auto blank = [&](char c) { return c == ' ' || c == '\r' || (form_feed && c == '\f'); };
  switch (in.peek()) {
    case ' ':
    case '\r':
    case '\f':
      // A form feed that does not count as blank is left for the caller to handle as a token.
      if (!blank(in.peek())) return false;
      while (in.has(0) && blank(in.peek())) ++in.pos;
      mark(in, start);
      return true;
    case '\t':
      if (!in.has(0)) return false;
      ++in.pos;
      frame::lex_tab(in);
      return true;
    case '\n':
      ++in.pos;
      frame::lex_new_line(in);
      return true;
    default: return false;
  }
}

bool skip_comment(frame::LexerInput& in) {
  if (in.peek() != '/') return false;
  const size_t start = in.pos;
  if (in.peek(1) == '*') {
    in.pos += 2;
    int depth = 1;
    while (depth > 0 && !in.at_end()) {
      if (in.peek() == '/' && in.peek(1) == '*') {
        in.pos += 2;
        ++depth;
      } else if (in.peek() == '*' && in.peek(1) == '/') {
        in.pos += 2;
        --depth;
      } else {
        ++in.pos;
      }
    }
    in.mark_token(start);
    frame::lex_advance_multiline(in);
    // Raised after the position has moved, so the report stands at the end of the text; it throws,
    // so only a closed comment returns true.
    if (depth > 0) frame::lexer_error(in, "unterminated comment");
    return true;
  }
  if (in.peek(1) == '/') {
    while (!in.at_end() && in.peek() != '\n') ++in.pos;
    mark(in, start);
    return true;  // the line feed, if any, is the next blank
  }
  return false;
}

bool take_quoted(frame::LexerInput& in, char close) {
  const size_t start = in.pos;
  // The search starts after the opening delimiter, which may therefore be the same character as
  // close. There are no escapes: the first close ends the token.
  size_t end = in.text().find(close, start + 1);
  if (end == std::string::npos) return false;
  in.pos = end + 1;
  in.mark_token(start);
  frame::lex_advance_multiline(in);
  return true;
}

bool take_integer(frame::LexerInput& in, int32_t& value) {
  const size_t start = in.pos;
  size_t i = start;
  if (in.peek() == '-') ++i;
  // A "-" without a digit after it is not consumed.
  if (i >= in.size() || !is_digit(in.text()[i])) return false;
  while (i < in.size() && is_digit(in.text()[i])) ++i;
  in.pos = i;
  mark(in, start);
  // The digits are already consumed and marked, so the report covers the whole number. 4294967295
  // is accepted and reads as -1, while 4294967296 is an error.
  if (!frame::decimal_int32(in.last_token(), value))
    frame::lexer_error(in, format("number [%s] does not fit in 32 bits", frame::shown_token(in.last_token()).c_str()));
  return true;
}

void invalid_character(frame::LexerInput& in) {
  const size_t start = in.pos;
  const char c = in.peek();
  ++in.pos;
  mark(in, start);
  // A NUL is shown as \0: the message is printed as a C string.
  frame::lexer_error(in, c == '\0' ? std::string("invalid character [\\0]") : format("invalid character [%c]", c));
}

}  // namespace kavix::frame
