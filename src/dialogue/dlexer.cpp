/*
 * Cuts the input into tokens, one for each call of next(), which lets scan() recognise the token
 * and then records where it stands. In a TP2 file scan() offers each token start to tp2_operator
 * first; what that declines goes through the rules common to all files. Bare words are looked up
 * in hash tables built from the keyword lists, and a word found in none becomes a STRING. Token
 * texts are views into the input, so the input must outlive them.
 */
#include "dialogue/dlexer.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "frame/failure.h"
#include "frame/lexing.h"

namespace kavix::dialogue {

namespace {

// An alias yields the token of the full keyword, so a parser never sees which spelling was used.
constexpr KeywordEntry kKeywords[] = {
#define KAVIX_D_ENTRY(name) {#name, Tok::name},
    KAVIX_D_KEYWORDS(KAVIX_D_ENTRY)
#undef KAVIX_D_ENTRY
    // aliases
    {"A_S_T", Tok::ADD_STATE_TRIGGER},
    {"A_T_T", Tok::ADD_TRANS_TRIGGER},
    {"CHAIN", Tok::CHAIN3},
    {"EXTEND", Tok::EXTEND_BOTTOM},
    {"I_C_T", Tok::INTERJECT_COPY_TRANS},
    {"I_C_T3", Tok::INTERJECT_COPY_TRANS3},
    {"I_S_I", Tok::IF_SIZE_IS},
    {"R_A_T", Tok::REPLACE_ACTION_TEXT},
    {"R_B_B", Tok::REPLACE_BCS_BLOCK},
    {"R_S_T", Tok::REPLACE_STATE_TRIGGER},
    {"R_T_T", Tok::REPLACE_TRIGGER_TEXT},
};
// 77 keywords and 11 aliases; a new alias changes this sum but not kKeywordTokens.
static_assert(std::size(kKeywords) == 88);
// Counts from the first to the last keyword of the list, both included, so a keyword added at
// either end must be named here instead.
static_assert(static_cast<int>(Tok::INTERJECT_COPY_TRANS3) - static_cast<int>(Tok::ACTION_IF) + 1 == kKeywordTokens);

constexpr KeywordEntry kTp2Keywords[] = {
#define KAVIX_TP2_ENTRY(name) {#name, Tok::name},
    KAVIX_TP2_KEYWORDS(KAVIX_TP2_ENTRY)
#undef KAVIX_TP2_ENTRY
    // aliases
    {"BUT_ONLY", Tok::BUT_ONLY_IF_IT_CHANGES},
    {"EVAL", Tok::EVALUATE_BUFFER},
    {"STR_EQ", Tok::STRING_EQUAL_CASE},
};
static_assert(static_cast<int>(Tok::GAME_IS) - static_cast<int>(Tok::SUPPORT) + 1 == kTp2KeywordTokens);

// The later TP2 language: includes, functions and macros, loops, arrays and the actions and
// patches built on them.
constexpr std::string_view kUnsupportedTp2[] = {
    "ACTION_BASH_FOR", "ACTION_CLEAR_ARRAY", "ACTION_DEFINE_ARRAY", "ACTION_DEFINE_ASSOCIATIVE_ARRAY",
    "ACTION_FOR_EACH", "ACTION_MATCH", "ACTION_PHP_EACH", "ACTION_READLN", "ACTION_TRY", "ADD_AREA_TYPE",
    "ADD_CRE_ITEM", "ADD_JOURNAL", "ADD_KNOWN_SPELL", "ADD_MEMORIZED_SPELL", "ADD_PROJECTILE", "ADD_SPELL",
    "APPEND_OUTER", "BASH_FOR", "CLEAR_ARRAY", "CLEAR_MEMORY", "COMPILE_BAF_TO_BCS", "COPY_LARGE",
    "COPY_RANDOM", "COUNT_2DA_COLS", "COUNT_2DA_ROWS", "DECOMPILE_AND_PATCH", "DECOMPILE_BCS_TO_BAF",
    "DEFINE_ACTION_FUNCTION", "DEFINE_ACTION_MACRO", "DEFINE_ARRAY", "DEFINE_ASSOCIATIVE_ARRAY",
    "DEFINE_PATCH_FUNCTION", "DEFINE_PATCH_MACRO", "FOR", "GET_STRREF", "INCLUDE", "INNER_ACTION",
    "INNER_PATCH", "INNER_PATCH_FILE", "LAF", "LAM", "LAUNCH_ACTION_FUNCTION", "LAUNCH_ACTION_MACRO",
    "LAUNCH_PATCH_FUNCTION", "LAUNCH_PATCH_MACRO", "LOOKUP_IDS_SYMBOL_OF_INT", "LPF", "LPM", "OUTER_FOR",
    "OUTER_WHILE", "PATCH_FOR_EACH", "PATCH_INCLUDE", "PATCH_MATCH", "PATCH_PHP_EACH", "PATCH_PRINT",
    "PATCH_TRY", "PHP_EACH", "READ_2DA_ENTRIES_NOW", "READ_2DA_ENTRY", "REINCLUDE", "REPLACE_CRE_ITEM",
    "RESOLVE_STR_REF", "SAY_EVALUATED", "SET_2DA_ENTRY", "WHILE", "WITH_SCOPE",
};

using KeywordMap = std::unordered_map<std::string_view, Tok>;

// Built on the first call and shared afterwards. The keys are views of string literals, which live
// as long as the program.
const KeywordMap& keyword_table() {
  static const KeywordMap table = [] {
    KeywordMap t(211);
    for (const KeywordEntry& e : kKeywords) t.emplace(e.word, e.token);
    return t;
  }();
  return table;
}

const KeywordMap& tp2_keyword_table() {
  static const KeywordMap table = [] {
    // Starts from a copy of the common table. As emplace never replaces an entry, a TP2 word that
    // repeated a common one would keep the common token.
    KeywordMap t = keyword_table();
    for (const KeywordEntry& e : kTp2Keywords) t.emplace(e.word, e.token);
    return t;
  }();
  return table;
}

// Letters, digits and "_ # - .": what may follow the first character of a bare word.
constexpr std::array<bool, 256> kWordTail = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '#' ||
           c == '-' || c == '.';
  return t;
}();

// The cast matters where char is signed: byte 0xE9 would otherwise index the table at -23.
inline bool word_tail(char c) { return kWordTail[static_cast<unsigned char>(c)]; }

}  // namespace

// Aliases are shown by their token's name, so a message about CHAIN says CHAIN3. There is no
// default case, which lets a compiler warn about a token left out; "?" is only for values outside
// the enumeration.
const char* describe(Tok k) {
  switch (k) {
    case Tok::STRING: return "a string";
    case Tok::SOUND: return "a sound name";
    case Tok::STRING_REF: return "a string number (#n)";
    case Tok::TRANS_REF: return "a translation reference (@n)";
    case Tok::FORCED_STRING_REF: return "a forced string number (!n)";
#define KAVIX_D_DESCRIBE(name) \
  case Tok::name: return #name;
      KAVIX_D_KEYWORDS(KAVIX_D_DESCRIBE)
#undef KAVIX_D_DESCRIBE
    case Tok::EQUALS: return "\"=\"";
    case Tok::EQUALSEQUALS: return "\"==\"";
    case Tok::PLUS: return "\"+\"";
    case Tok::PLUSPLUS: return "\"++\"";
    case Tok::LPAREN: return "\"(\"";
    case Tok::RPAREN: return "\")\"";
#define KAVIX_TP2_DESCRIBE(name) \
  case Tok::name: return #name;
      KAVIX_TP2_KEYWORDS(KAVIX_TP2_DESCRIBE)
#undef KAVIX_TP2_DESCRIBE
    case Tok::MINUS: return "\"-\"";
    case Tok::STAR: return "\"*\"";
    case Tok::SLASH: return "\"/\"";
    case Tok::LESS: return "\"<\"";
    case Tok::GREATER: return "\">\"";
    case Tok::LESS_EQUAL: return "\"<=\"";
    case Tok::GREATER_EQUAL: return "\">=\"";
    case Tok::NOT_EQUAL: return "\"!=\"";
    case Tok::QUESTION: return "\"?\"";
    case Tok::COLON: return "\":\"";
    case Tok::PLUS_EQUALS: return "\"+=\"";
    case Tok::MINUS_EQUALS: return "\"-=\"";
    case Tok::STAR_EQUALS: return "\"*=\"";
    case Tok::SLASH_EQUALS: return "\"/=\"";
    case Tok::END_OF_INPUT: return "the end of the text";
  }
  return "?";
}

// Case counts: "begin" is not found although "BEGIN" is. When the word is unknown, out keeps its
// old value.
bool keyword(std::string_view word, Tok& out, bool tp2) {
  const auto& table = tp2 ? tp2_keyword_table() : keyword_table();
  auto it = table.find(word);
  if (it == table.end()) return false;
  out = it->second;
  return true;
}

const KeywordEntry* keyword_entries(size_t& count) {
  count = std::size(kKeywords);
  return kKeywords;
}

const KeywordEntry* tp2_keyword_entries(size_t& count) {
  count = std::size(kTp2Keywords);
  return kTp2Keywords;
}

// The binary search needs the list in ascending byte order; a word put in the wrong place could be
// missed and would then be read as a plain string.
bool unsupported_tp2_word(std::string_view word) {
  return std::binary_search(std::begin(kUnsupportedTp2), std::end(kUnsupportedTp2), word);
}

Token Lexer::next() {
  Token t = scan();
  // Every kind of token ends by marking itself.
  t.begin = in_.token_start();
  // For ~abc~ at offset 10 the token spans 10 to 15, while its text is the three characters
  // inside.
  t.end = t.begin + in_.token_length();
  return t;
}

Token Lexer::scan() {
  using namespace frame;
  Token t;
  size_t start = 0;
  // At the end of the input the token goes back as constructed, with the kind END_OF_INPUT.
  if (!next_token_start(in_, start, true)) return t;
  const char c = in_.peek();
  // Has to come before the switch, which would read "+=" as PLUS and EQUALS and reject "*" or "<".
  if (tp2 && tp2_operator(t, start)) return t;
  switch (c) {
    case '/':  // not a comment
      // In a TP2 file only a slash glued to the word before it gets here, as in dir/file; such a
      // path needs quotes.
      invalid_character(in_);
    case '(':
    case ')':
      ++in_.pos;
      mark(in_, start);
      t.kind = c == '(' ? Tok::LPAREN : Tok::RPAREN;
      return t;
    case '=':
      // Takes the longest match: "===" gives EQUALSEQUALS, then EQUALS.
      in_.pos += in_.peek(1) == '=' ? 2 : 1;
      mark(in_, start);
      t.kind = in_.pos - start == 2 ? Tok::EQUALSEQUALS : Tok::EQUALS;
      return t;
    case '+':
      in_.pos += in_.peek(1) == '+' ? 2 : 1;
      mark(in_, start);
      t.kind = in_.pos - start == 2 ? Tok::PLUSPLUS : Tok::PLUS;
      return t;
    case '%':
      // Which text it stands for depends on the kind of file, so the signs stay for the reader.
      if (!take_quoted(in_, '%')) invalid_character(in_);
      t.kind = Tok::STRING;
      t.text = in_.last_token();
      t.percent = true;
      return t;
    case '[':
    case '~':
    case '"':
      if (!take_quoted(in_, c == '[' ? ']' : c)) invalid_character(in_);
      t.kind = c == '[' ? Tok::SOUND : Tok::STRING;
      // Drops one delimiter at each end, so an empty pair such as ~~ gives an empty text.
      t.text = in_.last_token().substr(1, in_.last_token().size() - 2);
      return t;
    case '#':
    case '!':
    case '@': {
      size_t i = start + 1;
      // A minus sign may follow # and ! but not @: #-1 is a number, @-1 is an error.
      if (c != '@' && in_.peek(1) == '-') ++i;
      if (i >= in_.size() || !is_digit(in_.text()[i])) invalid_character(in_);
      while (i < in_.size() && is_digit(in_.text()[i])) ++i;
      in_.pos = i;
      mark(in_, start);
      // Drops the leading sign only, so #-12 is converted from "-12".
      const std::string_view number = in_.last_token().substr(1);
      if (!frame::decimal_int32(number, t.value))
        frame::lexer_error(in_, format("number [%s] does not fit in 32 bits", frame::shown_token(number).c_str()));
      t.kind = c == '#' ? Tok::STRING_REF : c == '!' ? Tok::FORCED_STRING_REF : Tok::TRANS_REF;
      return t;
    }
    default:
      // Digits may start a word, so a plain 12 is a STRING and not a number token. The characters
      // _ - and . are allowed only further on in a word.
      if (!is_letter(c) && !is_digit(c)) invalid_character(in_);
      ++in_.pos;
      while (!in_.at_end() && word_tail(in_.peek())) ++in_.pos;
      mark(in_, start);
      t.text = in_.last_token();
      if (!keyword(t.text, t.kind, tp2)) {
        // Only bare words are checked; quoted, ~FOR~ is an ordinary string.
        if (tp2 && unsupported_tp2_word(t.text))
          frame::lexer_error(in_, format("%s is not supported yet", std::string(t.text).c_str()));
        t.kind = Tok::STRING;
      }
      return t;
  }
}

// The operators of TP2 expressions, and "-" before digits as a negative number (a STRING, as
// numbers are).
bool Lexer::tp2_operator(Token& t, size_t start) {
  using frame::is_digit;
  // Returning false means that nothing was consumed and scan() goes on from the same character.
  const char c = in_.peek(), after = in_.peek(1);
  const bool equals = after == '=';
  auto op = [&](Tok k, size_t length) {
    in_.pos += length;
    frame::mark(in_, start);
    t.kind = k;
    return true;
  };
  switch (c) {
    case '-':
      // The blank decides: "a - 5" is a, MINUS and 5, "a -5" is two strings without an operator,
      // and "a-5" is a single word.
      if (is_digit(after)) {
        ++in_.pos;
        while (!in_.at_end() && word_tail(in_.peek())) ++in_.pos;
        frame::mark(in_, start);
        t.kind = Tok::STRING;
        t.text = in_.last_token();
        return true;
      }
      return equals ? op(Tok::MINUS_EQUALS, 2) : op(Tok::MINUS, 1);
    case '+':
      // A single plus and "++" are left to scan(), which reads them alike in all files.
      return equals ? op(Tok::PLUS_EQUALS, 2) : false;
    case '*': return equals ? op(Tok::STAR_EQUALS, 2) : op(Tok::STAR, 1);
    case '/':
      // A comment was skipped before; glued to a word it is a path written without quotes.
      if (start > 0 && word_tail(in_.text()[start - 1])) return false;
      return equals ? op(Tok::SLASH_EQUALS, 2) : op(Tok::SLASH, 1);
    case '<': return equals ? op(Tok::LESS_EQUAL, 2) : op(Tok::LESS, 1);
    case '>': return equals ? op(Tok::GREATER_EQUAL, 2) : op(Tok::GREATER, 1);
    case '?': return op(Tok::QUESTION, 1);
    case ':': return op(Tok::COLON, 1);
    // A single & is declined here and then rejected by scan(), as it cannot start a word; the same
    // goes for |.
    case '&': return after == '&' ? op(Tok::AND, 2) : false;
    case '|': return after == '|' ? op(Tok::OR, 2) : false;
    case '!':
      if (equals) return op(Tok::NOT_EQUAL, 2);
      // So !5 and !-5 become forced string numbers, while !x gives NOT and then the word x.
      if (is_digit(after) || after == '-') return false;  // a forced string number
      return op(Tok::NOT, 1);
    default: return false;
  }
}

}  // namespace kavix::dialogue
