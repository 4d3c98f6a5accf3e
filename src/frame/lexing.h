// Pieces every source lexer shares: blanks, comments, quoted strings, numbers.
#pragma once
#include <cstdint>

#include "frame/parse.h"

namespace kavix::frame {

inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Letters, digits, "_", "#", "-".
inline bool is_word_char(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '#' || c == '-'; }

// text[start, pos) becomes the last token and the column moves past it.
void mark(frame::LexerInput& in, size_t start);
// Skips one run of blanks (space, CR, and form feed when it counts as one), a tab or a line
// feed; false when none is next.
bool skip_blank(frame::LexerInput& in, bool form_feed = false);
// Skips a nested block comment or a line comment; false when none is next. An unfinished
// block comment is a lexer error; the end of the text ends a last line comment.
bool skip_comment(frame::LexerInput& in);
// Skips blanks and comments up to where the next token starts, and says where that is; at the
// end of the text, marks the empty token there and returns false.
bool next_token_start(frame::LexerInput& in, size_t& start, bool form_feed = false);
// The opening delimiter at pos, then everything up to the next `close` (line feeds allowed);
// false when it is not closed.
bool take_quoted(frame::LexerInput& in, char close);
// An optional "-" and decimal digits; false when none is next. A value that does not fit in
// 32 bits is a lexer error.
bool take_integer(frame::LexerInput& in, int32_t& value);
// Takes the next character and reports it.
[[noreturn]] void invalid_character(frame::LexerInput& in);

}  // namespace kavix::frame
