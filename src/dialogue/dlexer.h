// The one lexer of D, TRA and TP2 sources and of the installation log. All four share one
// token set, so every keyword is reserved in every kind of file; a TP2 file adds its own
// keywords and the operators of its expressions (Lexer::tp2).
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

// The keywords of TP2 files only (aliases are in the keyword table).
#define KAVIX_TP2_KEYWORDS(X)                                                                            \
  X(SUPPORT) X(VERSION) X(README) X(ALWAYS) X(DESIGNATED) X(LABEL) X(GROUP) X(SUBCOMPONENT)              \
  X(REQUIRE_PREDICATE) X(REQUIRE_COMPONENT) X(FORBID_COMPONENT) X(OUTER_SET) X(OUTER_SPRINT)             \
  X(OUTER_TEXT_SPRINT) X(SET) X(SPRINT) X(TEXT_SPRINT) X(EVALUATE_BUFFER) X(PATCH_IF) X(READ_BYTE)       \
  X(READ_SHORT) X(READ_SBYTE) X(READ_SSHORT) X(READ_LONG) X(READ_ASCII) X(BUT_ONLY_IF_IT_CHANGES)        \
  X(IF_EXISTS) X(SOURCE_SIZE) X(BUFFER_LENGTH) X(MODULO) X(BNOT) X(BLSL) X(BLSR) X(BASR) X(BAND) X(BXOR)  \
  X(BOR) X(MOD_IS_INSTALLED) X(VARIABLE_IS_SET) X(IS_AN_INT) X(STRING_EQUAL) X(STRING_EQUAL_CASE)        \
  X(STRING_COMPARE) X(STRING_COMPARE_CASE) X(STRING_MATCHES_REGEXP) X(GAME_IS)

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
#define KAVIX_TP2_TOKEN(name) name,
  KAVIX_TP2_KEYWORDS(KAVIX_TP2_TOKEN)
#undef KAVIX_TP2_TOKEN
  EQUALS,
  EQUALSEQUALS,
  PLUS,
  PLUSPLUS,
  LPAREN,
  RPAREN,
  // TP2 files only ("&&", "||" and "!" before anything but digits are AND, OR and NOT)
  MINUS,
  STAR,
  SLASH,
  LESS,
  GREATER,
  LESS_EQUAL,
  GREATER_EQUAL,
  NOT_EQUAL,
  QUESTION,
  COLON,
  PLUS_EQUALS,
  MINUS_EQUALS,
  STAR_EQUALS,
  SLASH_EQUALS,
  END_OF_INPUT,
};

inline constexpr int kKeywordTokens = 77;
inline constexpr int kTp2KeywordTokens = 46;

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

// The keyword table's token for a word, compared exactly; false for any other word. `tp2`:
// the TP2 keywords count too.
bool keyword(std::string_view word, Tok& out, bool tp2 = false);
// The (word, token) entries of the keyword table, aliases included.
struct KeywordEntry {
  const char* word;
  Tok token;
};
const KeywordEntry* keyword_entries(size_t& count);
// The same for the TP2 keywords.
const KeywordEntry* tp2_keyword_entries(size_t& count);
// Words of the TP2 language that Kavix does not read yet: a bare one is a lexical error
// ("... is not supported yet") in a TP2 file, rather than a file name.
bool unsupported_tp2_word(std::string_view word);

class Lexer {
 public:
  explicit Lexer(frame::LexerInput& in) : in_(in) {}
  // The next token; a lexical error is reported at the current context and throws ParseError.
  Token next();
  frame::LexerInput& input() { return in_; }
  // Set before the first token: the input is a TP2 file.
  bool tp2 = false;

 private:
  Token scan();
  bool tp2_operator(Token& t, size_t start);
  frame::LexerInput& in_;
};

}  // namespace kavix::dialogue
