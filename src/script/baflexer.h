// The lexer of BAF script source.
#pragma once
#include <cstdint>
#include <string_view>

#include "frame/parse.h"

namespace kavix::baflexer {

enum class Tok {
  LParen, RParen, LBracket, RBracket, Dot, Comma, Bang, Hash,
  If, Then, End, Response, Anyone, ActionOverride,
  Word, Int, String, Eof
};

struct Token {
  Tok kind = Tok::Eof;
  int32_t value = 0;      // Int
  std::string_view text;  // Word, or String without its quotes
};

// How a token looks in messages ("\"(\"", "IF", "a word", ...).
const char* describe(Tok k);

class Lexer {
 public:
  explicit Lexer(util::LexerInput& in) : in_(in) {}
  Token next();
  util::LexerInput& input() { return in_; }

 private:
  util::LexerInput& in_;
};

}  // namespace kavix::baflexer
