/*
 * Splits BCS text into tokens, one for a call of next(). The first character picks the branch:
 * punctuation, quoted string, keyword, or else a number. String and punctuation tokens hold a view
 * of their text, not a copy, so the parser must copy what it wants to keep.
 */
#include "script/bcslexer.h"

#include <string>

#include "frame/failure.h"
#include "frame/lexing.h"

namespace kavix::script {

namespace {

BcsTok keyword(const frame::LexerInput& in, std::string_view w) {
  if (w.size() == 2) {
    // Packs both letters into one integer so that a switch can compare them: SC becomes 0x5343.
    switch (w[0] << 8 | w[1]) {
      case 'S' << 8 | 'C': return BcsTok::SC;
      case 'C' << 8 | 'R': return BcsTok::CR;
      case 'C' << 8 | 'O': return BcsTok::CO;
      case 'T' << 8 | 'R': return BcsTok::TR;
      case 'R' << 8 | 'S': return BcsTok::RS;
      case 'R' << 8 | 'E': return BcsTok::RE;
      case 'A' << 8 | 'C': return BcsTok::AC;
      case 'O' << 8 | 'B': return BcsTok::OB;
      default: break;
    }
  }
  frame::lexer_error(in, format("invalid keyword [%s]", frame::shown_token(w).c_str()));
}

}  // namespace

BcsToken BcsLexer::next() {
  using namespace frame;
  BcsToken t;
  size_t start = 0;
  // With no token left, t goes back as it was made, with the kind Eof.
  if (!next_token_start(in_, start)) return t;
  const char c = in_.peek();
  if (c == '(' || c == ')' || c == '[' || c == ']' || c == '!' || c == '.') {
    ++in_.pos;
    mark(in_, start);
    t.kind = BcsTok::Punct;
    t.text = in_.last_token();
    return t;
  }
  if (c == '"' || c == '~') {
    if (take_quoted(in_, c)) {
      t.kind = BcsTok::String;
      t.text = in_.last_token().substr(1, in_.last_token().size() - 2);
      return t;
    }
    invalid_character(in_);
  }
  if (is_letter(c)) {
    // Takes the longest word, dots included, so "SC." is refused as one unknown keyword instead of
    // being read as SC and a dot.
    ++in_.pos;
    while (!in_.at_end() && (is_word_char(in_.peek()) || in_.peek() == '.')) ++in_.pos;
    mark(in_, start);
    t.kind = keyword(in_, in_.last_token());
    return t;
  }
  if (take_integer(in_, t.value)) {
    t.kind = BcsTok::Int;
    return t;
  }
  invalid_character(in_);
}

}  // namespace kavix::script
