// The one lexer of D, TRA and TP2 sources and of the installation log. All four share one
// token set, so every keyword is reserved in every kind of file.
#pragma once
#include <cstdint>
#include <string_view>

#include "frame/parse.h"

namespace kavix::dialogue {

// Every keyword token, named as it is written (aliases are in the keyword table).
#define KAVIX_D_KEYWORDS(X)                                                                              \
  X(ACTION_IF) X(ADD_KIT) X(ADD_MUSIC) X(ADD_STATE_TRIGGER) X(ADD_TRANS_TRIGGER) X(ALLOW_MISSING)        \
  X(APPEND) X(APPENDI) X(APPEND_COL) X(AT_EXIT) X(AT_INTERACTIVE_EXIT) X(AT_INTERACTIVE_UNINSTALL)       \
  X(AT_UNINSTALL) X(AUTHOR) X(AUTO_TRA) X(BACKUP) X(BEGIN) X(CHAIN2) X(CHAIN3) X(COMPILE) X(COPY)         \
  X(COPY_EXISTING) X(COPY_EXISTING_REGEXP) X(COPY_TRANS) X(DELETE_BYTES) X(DO) X(ELSE) X(END) X(EXIT)    \
  X(EXTEND_BOTTOM) X(EXTEND_TOP) X(EXTEND_TOP_REGEXP) X(EXTEND_BOTTOM_REGEXP) X(EXTERN) X(FAIL)          \
  X(FLAGS) X(FORBID_FILE) X(IF_SIZE_IS) X(INTERJECT) X(JOURNAL) X(LANGUAGE) X(MENU_STYLE) X(MKDIR)       \
  X(PRINT) X(REPLACE) X(REPLACE_ACTION_TEXT) X(REPLACE_BCS_BLOCK) X(REPLACE_SAY)                         \
  X(REPLACE_STATE_TRIGGER) X(REPLACE_TEXTUALLY) X(REPLACE_TRIGGER_TEXT) X(REPLY) X(REQUIRE_FILE) X(SAY)  \
  X(SET_WEIGHT) X(STRING_SET) X(THEN) X(UNLESS) X(USING) X(UNINSTALL) X(WEIGHT) X(WRITE_ASCII)           \
  X(WRITE_BYTE) X(WRITE_LONG) X(WRITE_SHORT) X(FILE_EXISTS) X(FILE_EXISTS_IN_GAME) X(FILE_SIZE)          \
  X(FILE_CONTAINS) X(AND) X(OR) X(NOT) X(GOTO) X(IF) X(INSERT_BYTES) X(INTERJECT_COPY_TRANS)                \
  X(INTERJECT_COPY_TRANS3)

enum class Tok : uint8_t {
  // with a value
  STRING,             // quoted text (~~, "" or %%), or a bare word that is no keyword
  SOUND,              // [name]
  STRING_REF,         // #n
  TRANS_REF,          // @n
  FORCED_STRING_REF,  // !n
#define KAVIX_D_TOKEN(name) name,
  KAVIX_D_KEYWORDS(KAVIX_D_TOKEN)
#undef KAVIX_D_TOKEN
  EQUALS,
  EQUALSEQUALS,
  PLUS,
  PLUSPLUS,
  LPAREN,
  RPAREN,
  END_OF_INPUT,
};

inline constexpr int kKeywordTokens = 77;

struct Token {
  Tok kind = Tok::END_OF_INPUT;
  std::string_view text;  // STRING and SOUND: without the delimiters, but a %text% keeps its
                          // percent signs; points into the input
  bool percent = false;   // a %text% STRING: a variable's name where variables are substituted
  int32_t value = 0;      // STRING_REF, TRANS_REF, FORCED_STRING_REF
  size_t begin = 0, end = 0;  // where the whole token stands in the input, delimiters included
};

// How a token kind looks in messages: a keyword as written, "a string", "\"==\"", ...
const char* describe(Tok k);

// The keyword table's token for a word, compared exactly; false for any other word.
bool keyword(std::string_view word, Tok& out);
// The (word, token) entries of the keyword table, aliases included.
struct KeywordEntry {
  const char* word;
  Tok token;
};
const KeywordEntry* keyword_entries(size_t& count);

class Lexer {
 public:
  explicit Lexer(frame::LexerInput& in) : in_(in) {}
  // The next token; a lexical error is reported at the current context and throws ParseError.
  Token next();
  frame::LexerInput& input() { return in_; }

 private:
  Token scan();
  frame::LexerInput& in_;
};

}  // namespace kavix::dialogue
