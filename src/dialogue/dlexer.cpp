#include "dialogue/dlexer.h"

#include <array>
#include <string>
#include <unordered_map>

#include "frame/failure.h"
#include "frame/lexing.h"

namespace kavix::dialogue {

namespace {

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
static_assert(std::size(kKeywords) == 88);
static_assert(static_cast<int>(Tok::INTERJECT_COPY_TRANS3) - static_cast<int>(Tok::ACTION_IF) + 1 == kKeywordTokens);

const std::unordered_map<std::string_view, Tok>& keyword_table() {
  static const std::unordered_map<std::string_view, Tok> table = [] {
    std::unordered_map<std::string_view, Tok> t(211);
    for (const KeywordEntry& e : kKeywords) t.emplace(e.word, e.token);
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

inline bool word_tail(char c) { return kWordTail[static_cast<unsigned char>(c)]; }

}  // namespace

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
    case Tok::END_OF_INPUT: return "the end of the text";
  }
  return "?";
}

bool keyword(std::string_view word, Tok& out) {
  const auto& table = keyword_table();
  auto it = table.find(word);
  if (it == table.end()) return false;
  out = it->second;
  return true;
}

const KeywordEntry* keyword_entries(size_t& count) {
  count = std::size(kKeywords);
  return kKeywords;
}

Token Lexer::next() {
  Token t = scan();
  // Every kind of token ends by marking itself.
  t.begin = in_.token_start();
  t.end = t.begin + in_.token_length();
  return t;
}

Token Lexer::scan() {
  using namespace frame;
  Token t;
  size_t start = 0;
  if (!next_token_start(in_, start, true)) return t;
  const char c = in_.peek();
  switch (c) {
    case '/':  // not a comment
      invalid_character(in_);
    case '(':
    case ')':
      ++in_.pos;
      mark(in_, start);
      t.kind = c == '(' ? Tok::LPAREN : Tok::RPAREN;
      return t;
    case '=':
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
      t.text = in_.last_token().substr(1, in_.last_token().size() - 2);
      return t;
    case '#':
    case '!':
    case '@': {
      size_t i = start + 1;
      if (c != '@' && in_.peek(1) == '-') ++i;
      if (i >= in_.size() || !is_digit(in_.text()[i])) invalid_character(in_);
      while (i < in_.size() && is_digit(in_.text()[i])) ++i;
      in_.pos = i;
      mark(in_, start);
      const std::string_view number = in_.last_token().substr(1);
      if (!frame::decimal_int32(number, t.value))
        frame::lexer_error(in_, format("number [%s] does not fit in 32 bits", frame::shown_token(number).c_str()));
      t.kind = c == '#' ? Tok::STRING_REF : c == '!' ? Tok::FORCED_STRING_REF : Tok::TRANS_REF;
      return t;
    }
    default:
      if (!is_letter(c) && !is_digit(c)) invalid_character(in_);
      ++in_.pos;
      while (!in_.at_end() && word_tail(in_.peek())) ++in_.pos;
      mark(in_, start);
      t.text = in_.last_token();
      if (!keyword(t.text, t.kind)) t.kind = Tok::STRING;
      return t;
  }
}

}  // namespace kavix::dialogue
