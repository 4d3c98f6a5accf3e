// The lexer of IDS text: numbers, words and the punctuation of argument lists.
#pragma once
#include <cstdint>
#include <string_view>

#include "frame/parse.h"

namespace kavix::game {

enum class Tok { LParen, RParen, Colon, Star, Comma, Integer, String, Eof };

struct Token {
  Tok kind = Tok::Eof;
  int32_t value = 0;      // Integer
  std::string_view text;  // String: the word; points into the lexer input
};

// Reads tokens from the input, keeping the current parse context's position up to date.
class Lexer {
 public:
  explicit Lexer(frame::LexerInput& in) : in_(in) {}
  Token next();

 private:
  Token finish(Tok kind, size_t start);
  frame::LexerInput& in_;
};

}  // namespace kavix::game
