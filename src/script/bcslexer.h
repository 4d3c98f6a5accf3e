// The lexer of compiled script (BCS) text.
#pragma once
#include <cstdint>
#include <string_view>

#include "frame/parse.h"

namespace kavix::bcslexer {

enum class Tok { SC, CR, CO, TR, RS, RE, AC, OB, Int, String, Punct, Eof };

struct Token {
  Tok kind = Tok::Eof;
  int32_t value = 0;      // Int
  std::string_view text;  // String without its quotes; Punct its character
};

class Lexer {
 public:
  explicit Lexer(util::LexerInput& in) : in_(in) {}
  Token next();

 private:
  util::LexerInput& in_;
};

}  // namespace kavix::bcslexer
