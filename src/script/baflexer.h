// The lexer of BAF script source.
#pragma once
#include <cstdint>
#include <string_view>

#include "frame/parse.h"

namespace kavix::script {

enum class BafTok {
  LParen, RParen, LBracket, RBracket, Dot, Comma, Bang, Hash,
  If, Then, End, Response, Anyone, ActionOverride,
  Word, Int, String, Eof
};

struct BafToken {
  BafTok kind = BafTok::Eof;
  int32_t value = 0;      // Int
  std::string_view text;  // Word, or String without its quotes
};

// How a token looks in messages ("\"(\"", "IF", "a word", ...).
const char* describe(BafTok k);

class BafLexer {
 public:
  explicit BafLexer(frame::LexerInput& in) : in_(in) {}
  BafToken next();
  frame::LexerInput& input() { return in_; }

 private:
  frame::LexerInput& in_;
};

}  // namespace kavix::script
