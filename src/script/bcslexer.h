// The lexer of compiled script (BCS) text.
#pragma once
#include <cstdint>
#include <string_view>

#include "frame/parse.h"

namespace kavix::script {

enum class BcsTok { SC, CR, CO, TR, RS, RE, AC, OB, Int, String, Punct, Eof };

struct BcsToken {
  BcsTok kind = BcsTok::Eof;
  int32_t value = 0;      // Int
  std::string_view text;  // String without its quotes; Punct its character
};

class BcsLexer {
 public:
  explicit BcsLexer(frame::LexerInput& in) : in_(in) {}
  BcsToken next();

 private:
  frame::LexerInput& in_;
};

}  // namespace kavix::script
