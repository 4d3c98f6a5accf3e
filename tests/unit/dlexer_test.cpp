// The lexer of D, TRA and TP2 sources: tokens, keywords and aliases, positions, lexical errors.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dialogue/dlexer.h"
#include "frame/parse.h"
#include "scriptcheck.h"

namespace kavix::dialogue {
namespace {

// One token as the grammar sees it, with the range the error report would quote for it.
struct Seen {
  // Decides how a row is read: the comparison of two Seen values is defaulted, so kind, text,
  // value and position must match together for a stream to pass.
  Tok kind;
  std::string text;
  // Stays 0 for tokens that carry no number, so rows for keywords, operators and words still have
  // to state 0.
  int32_t value;
  // Both columns are inclusive. A one-character token has from equal to to, and the end of input,
  // which has no width, has to equal to from - 1, as in the 0 and -1 of the empty text.
  int line, from, to;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it in failure messages;
// without it a mismatching token would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << describe(s.kind) << " '" << s.text << "' " << s.value << " @" << s.line << ":" << s.from << "-"
            << s.to;
}

// Runs the lexer over the whole text and collects its tokens. The result has at least the
// END_OF_INPUT token, so callers may index element 0 even for empty text.
std::vector<Seen> lex(const std::string& text, bool tp2 = false) {
  frame::Console console = frame::Console::scripted({});
  frame::LexerInput scope(console, "t.d", text);
  Lexer lexer(scope);
  // The mode has to be set before the first call of next(), since it decides how that token is
  // already read.
  lexer.tp2 = tp2;
  std::vector<Seen> out;
  for (;;) {
    Token t = lexer.next();
    // The context stands just behind the token that next() returned, so the range is worked back
    // from it: for the word begin in "BEGIN begin" the column is 11 and the width 5, which gives 6
    // to 10.
    const frame::ParseContext& c = scope.context();
    // Text is kept only for strings and sounds; for other kinds it is dropped, so rows can leave
    // it empty.
    const bool valued = t.kind == Tok::STRING || t.kind == Tok::SOUND;
    out.push_back({t.kind, valued ? std::string(t.text) : std::string(), t.value, c.line, c.column - c.width, c.column - 1});
    // The end token is pushed before returning, so its position is compared too. It shows where
    // trailing blanks and comments have moved the column.
    if (t.kind == Tok::END_OF_INPUT) return out;
  }
}

// Lexes the text to its end and returns the error report printed on the way, for comparison with
// report(). The tokens are thrown away; only reading on until the lexer gives up matters.
std::string rejected(const std::string& text, bool tp2 = false) {
  return testing::rejected("t.d", text, [tp2](frame::LexerInput& in) {
    Lexer lexer(in);
    lexer.tp2 = tp2;
    while (lexer.next().kind != Tok::END_OF_INPUT) {
    }
  });
}

// Builds the full text of a lexer error, line feeds included. The columns are the inclusive range
// that Seen uses, and near is the quoted source text, which is empty for a NUL character.
std::string report(int line, int from, int to, const std::string& near, const std::string& message) {
  return "\n[t.d] ERROR LEXER at line " + std::to_string(line) + " column " + std::to_string(from) + "-" +
         std::to_string(to) + "\nNear Text: " + near + "\n\t" + message + "\n";
}

class DLexer : public ::testing::Test {};

// Each row fixes the complete stream of one text, so a token too many, a shifted column or a wrong
// split all show. For example "===" must split from the left into == and =, and "#5abc" into the
// reference 5 at columns 18 to 19 and the word abc at 20 to 22.
TEST_F(DLexer, TokenStreamsWithPositions) {
  using T = Tok;
  struct Case {
    std::string text;
    // Ends with END_OF_INPUT. Its column counts what follows the last token as well: "X// end, no
    // line feed" is 21 characters long, so the end is at 21 and its range is 21 to 20.
    std::vector<Seen> tokens;
  } cases[] = {
      {"", {{T::END_OF_INPUT, "", 0, 1, 0, -1}}},
      {"BEGIN begin BEGINX",
       {{T::BEGIN, "", 0, 1, 0, 4}, {T::STRING, "begin", 0, 1, 6, 10}, {T::STRING, "BEGINX", 0, 1, 12, 17},
        {T::END_OF_INPUT, "", 0, 1, 18, 17}}},
      {"A==B a=b ===",
       {{T::STRING, "A", 0, 1, 0, 0}, {T::EQUALSEQUALS, "", 0, 1, 1, 2}, {T::STRING, "B", 0, 1, 3, 3},
        {T::STRING, "a", 0, 1, 5, 5}, {T::EQUALS, "", 0, 1, 6, 6}, {T::STRING, "b", 0, 1, 7, 7},
        {T::EQUALSEQUALS, "", 0, 1, 9, 10}, {T::EQUALS, "", 0, 1, 11, 11}, {T::END_OF_INPUT, "", 0, 1, 12, 11}}},
      {"#-1 !5 @12 #0 !-7 #5abc",
       {{T::STRING_REF, "", -1, 1, 0, 2}, {T::FORCED_STRING_REF, "", 5, 1, 4, 5}, {T::TRANS_REF, "", 12, 1, 7, 9},
        {T::STRING_REF, "", 0, 1, 11, 12}, {T::FORCED_STRING_REF, "", -7, 1, 14, 16},
        {T::STRING_REF, "", 5, 1, 18, 19}, {T::STRING, "abc", 0, 1, 20, 22}, {T::END_OF_INPUT, "", 0, 1, 23, 22}}},
      {"#-2147483648 @2147483647",
       {{T::STRING_REF, "", INT32_MIN, 1, 0, 11}, {T::TRANS_REF, "", INT32_MAX, 1, 13, 23},
        {T::END_OF_INPUT, "", 0, 1, 24, 23}}},
      // Strings and sounds: no escapes, may be empty, the other delimiters are ordinary text.
      {"~-1~ \"x ~y~\" [SND01] ~~ \"\" [] ~a\"b[c]~",
       {{T::STRING, "-1", 0, 1, 0, 3}, {T::STRING, "x ~y~", 0, 1, 5, 11}, {T::SOUND, "SND01", 0, 1, 13, 19},
        {T::STRING, "", 0, 1, 21, 22}, {T::STRING, "", 0, 1, 24, 25}, {T::SOUND, "", 0, 1, 27, 28},
        {T::STRING, "a\"b[c]", 0, 1, 30, 37}, {T::END_OF_INPUT, "", 0, 1, 38, 37}}},
      // Bare words: a letter or digit, then letters, digits and _ # - .
      {"1a.b#c-d_e 42 (x.Y)",
       {{T::STRING, "1a.b#c-d_e", 0, 1, 0, 9}, {T::STRING, "42", 0, 1, 11, 12}, {T::LPAREN, "", 0, 1, 14, 14},
        {T::STRING, "x.Y", 0, 1, 15, 17}, {T::RPAREN, "", 0, 1, 18, 18}, {T::END_OF_INPUT, "", 0, 1, 19, 18}}},
      // The first line counts columns from 0, later lines from 1.
      {"ab\nab", {{T::STRING, "ab", 0, 1, 0, 1}, {T::STRING, "ab", 0, 2, 1, 2}, {T::END_OF_INPUT, "", 0, 2, 3, 2}}},
      // Tabs go to the next multiple of 8; space, CR and form feed are one column each.
      {"a\tb\n\tc\n\t\td\n \f\re",
       {{T::STRING, "a", 0, 1, 0, 0}, {T::STRING, "b", 0, 1, 8, 8}, {T::STRING, "c", 0, 2, 8, 8},
        {T::STRING, "d", 0, 3, 16, 16}, {T::STRING, "e", 0, 4, 4, 4}, {T::END_OF_INPUT, "", 0, 4, 5, 4}}},
      // A string over two lines: its width counts from the line feed in it.
      {"x ~ab\ncd~ y",
       {{T::STRING, "x", 0, 1, 0, 0}, {T::STRING, "ab\ncd", 0, 2, 1, 3}, {T::STRING, "y", 0, 2, 5, 5},
        {T::END_OF_INPUT, "", 0, 2, 6, 5}}},
      {"[a\n\tb] c", {{T::SOUND, "a\n\tb", 0, 2, 1, 3}, {T::STRING, "c", 0, 2, 5, 5}, {T::END_OF_INPUT, "", 0, 2, 6, 5}}},
      // %text% is a third string form; its text keeps the percent signs for the grammar.
      {"%a b% %~x~% %%",
       {{T::STRING, "%a b%", 0, 1, 0, 4}, {T::STRING, "%~x~%", 0, 1, 6, 10}, {T::STRING, "%%", 0, 1, 12, 13},
        {T::END_OF_INPUT, "", 0, 1, 14, 13}}},
      {"x %ab\ncd% y",
       {{T::STRING, "x", 0, 1, 0, 0}, {T::STRING, "%ab\ncd%", 0, 2, 1, 3}, {T::STRING, "y", 0, 2, 5, 5},
        {T::END_OF_INPUT, "", 0, 2, 6, 5}}},
      {"+ ++ +++a",
       {{T::PLUS, "", 0, 1, 0, 0}, {T::PLUSPLUS, "", 0, 1, 2, 3}, {T::PLUSPLUS, "", 0, 1, 5, 6},
        {T::PLUS, "", 0, 1, 7, 7}, {T::STRING, "a", 0, 1, 8, 8}, {T::END_OF_INPUT, "", 0, 1, 9, 8}}},
      // Comments nest, count lines, and a tab inside one is a single column.
      {"/* a /* b */ c */ X", {{T::STRING, "X", 0, 1, 18, 18}, {T::END_OF_INPUT, "", 0, 1, 19, 18}}},
      {"/* a\n\t/*\n*/ */X", {{T::STRING, "X", 0, 3, 6, 6}, {T::END_OF_INPUT, "", 0, 3, 7, 6}}},
      {"/*/ */X /**/Y", {{T::STRING, "X", 0, 1, 6, 6}, {T::STRING, "Y", 0, 1, 12, 12}, {T::END_OF_INPUT, "", 0, 1, 13, 12}}},
      {"// c ~x\nX //\t~y", {{T::STRING, "X", 0, 2, 1, 1}, {T::END_OF_INPUT, "", 0, 2, 8, 7}}},
      {"X// end, no line feed", {{T::STRING, "X", 0, 1, 0, 0}, {T::END_OF_INPUT, "", 0, 1, 21, 20}}},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed text
  // tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(lex(c.text), c.tokens) << c.text;
}

// Checks the keyword table from both sides: the listed aliases must give the tokens named here,
// and each table entry must be recognised whole, in its exact case, and not as the start of a
// longer word.
TEST_F(DLexer, EveryKeywordAndAliasIsCaseSensitive) {
  struct Alias {
    std::string word;
    Tok token;
  };
  const std::vector<Alias> aliases = {
      {"CHAIN", Tok::CHAIN3},
      {"EXTEND", Tok::EXTEND_BOTTOM},
      {"A_S_T", Tok::ADD_STATE_TRIGGER},
      {"A_T_T", Tok::ADD_TRANS_TRIGGER},
      {"I_C_T", Tok::INTERJECT_COPY_TRANS},
      {"I_C_T3", Tok::INTERJECT_COPY_TRANS3},
      {"I_S_I", Tok::IF_SIZE_IS},
      {"R_A_T", Tok::REPLACE_ACTION_TEXT},
      {"R_B_B", Tok::REPLACE_BCS_BLOCK},
      {"R_S_T", Tok::REPLACE_STATE_TRIGGER},
      {"R_T_T", Tok::REPLACE_TRIGGER_TEXT},
  };
  for (const Alias& a : aliases) EXPECT_EQ(lex(a.word)[0].kind, a.token) << a.word;

  size_t count = 0;
  const KeywordEntry* entries = keyword_entries(count);
  // The number is fixed by hand, so adding or removing a keyword has to be followed by a change
  // here.
  ASSERT_EQ(count, 88u);
  std::set<Tok> tokens;
  for (size_t i = 0; i < count; ++i) {
    const std::string word = entries[i].word;
    std::vector<Seen> seen = lex(word);
    // One keyword and the end of input. A word that the lexer split in two would give three tokens
    // and stop the test here, before seen[0] is taken for the whole word.
    ASSERT_EQ(seen.size(), 2u) << word;
    // Columns of the first line start at 0, so a word of 5 letters such as CHAIN ends at column 4.
    EXPECT_EQ(seen[0].to, static_cast<int>(word.size()) - 1) << word;
    tokens.insert(seen[0].kind);
    // Every other word names its own token.
    bool alias = false;
    // An alias gives a token with another name, as CHAIN gives CHAIN3, so it is left out of the
    // comparison with describe() below.
    for (const Alias& a : aliases) alias = alias || a.word == word;
    if (!alias) {
      EXPECT_STREQ(describe(seen[0].kind), word.c_str());
    }
    // Any change of case or any longer word is an ordinary word.
    std::string lower = word;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, and plain char may be signed.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lex(lower)[0].kind, Tok::STRING) << lower;
    EXPECT_EQ(lex(word + "_x")[0].kind, Tok::STRING) << word;
  }
  // The set counts a token once however many words lead to it. An entry that gave another entry's
  // token by mistake would leave the set smaller than kKeywordTokens.
  EXPECT_EQ(tokens.size(), static_cast<size_t>(kKeywordTokens));
}

TEST_F(DLexer, LexicalErrorsAreReportedAtTheCharacter) {
  struct Case {
    // The row with a NUL passes its length of 3 explicitly; built from the literal alone, the
    // string would end before the NUL and the case would not be tested.
    std::string text;
    std::string printed;
  } cases[] = {
      {"a\vb", report(1, 1, 1, "\v", "invalid character [\v]")},
      {"override/X.CRE", report(1, 8, 8, "/", "invalid character [/]")},
      {"-1", report(1, 0, 0, "-", "invalid character [-]")},
      {"x\n@-1", report(2, 1, 1, "@", "invalid character [@]")},
      {"# 5", report(1, 0, 0, "#", "invalid character [#]")},
      {"!x", report(1, 0, 0, "!", "invalid character [!]")},
      {"#-", report(1, 0, 0, "#", "invalid character [#]")},
      {".x", report(1, 0, 0, ".", "invalid character [.]")},
      {"_x", report(1, 0, 0, "_", "invalid character [_]")},
      {"%x", report(1, 0, 0, "%", "invalid character [%]")},
      {"~a~ %x\n~b~", report(1, 4, 4, "%", "invalid character [%]")},
      {"/* a */ */", report(1, 8, 8, "*", "invalid character [*]")},
      {"a / b", report(1, 2, 2, "/", "invalid character [/]")},
      // An unclosed string or sound: the opening delimiter is the invalid character.
      {"x ~abc\ndef", report(1, 2, 2, "~", "invalid character [~]")},
      {"\t\"abc", report(1, 8, 8, "\"", "invalid character [\"]")},
      {"[abc ~x~", report(1, 0, 0, "[", "invalid character [[]")},
      {std::string("a\0b", 3), report(1, 1, 1, std::string(), "invalid character [\\0]")},
      {"a\n/* x /* y */\n z", report(3, 1, 2, "/* x /* y */\n z", "unterminated comment")},
      {"/*", report(1, 0, 1, "/*", "unterminated comment")},
      {"#4294967296", report(1, 0, 10, "#4294967296", "number [4294967296] does not fit in 32 bits")},
      {"ok @99999999999", report(1, 3, 14, "@99999999999", "number [99999999999] does not fit in 32 bits")},
      {"!-2147483649", report(1, 0, 11, "!-2147483649", "number [-2147483649] does not fit in 32 bits")},
  };
  for (const Case& c : cases) EXPECT_EQ(rejected(c.text), c.printed) << c.text;
}

// Operators and TP2 keywords exist in TP2 files only; elsewhere the same text lexes as before.
TEST_F(DLexer, Tp2FilesAddOperatorsAndKeywords) {
  using T = Tok;
  struct Case {
    std::string text;
    // An empty other list means that the row is not run outside TP2 mode at all, not that it gives
    // no tokens there. Rows with operators such as < use this, because that text is rejected in
    // the other files.
    std::vector<Tok> tp2, other;  // kinds, END_OF_INPUT left out
  } cases[] = {
      {"a < b <= c > d >= e", {T::STRING, T::LESS, T::STRING, T::LESS_EQUAL, T::STRING, T::GREATER, T::STRING,
                               T::GREATER_EQUAL, T::STRING}, {}},
      {"x += 1 -= 2 *= 3 /= 4", {T::STRING, T::PLUS_EQUALS, T::STRING, T::MINUS_EQUALS, T::STRING, T::STAR_EQUALS,
                                 T::STRING, T::SLASH_EQUALS, T::STRING}, {}},
      {"a * b / c - d", {T::STRING, T::STAR, T::STRING, T::SLASH, T::STRING, T::MINUS, T::STRING}, {}},
      {"a ? b : c", {T::STRING, T::QUESTION, T::STRING, T::COLON, T::STRING}, {}},
      {"a && b || c", {T::STRING, T::AND, T::STRING, T::OR, T::STRING}, {}},
      {"!x != y", {T::NOT, T::STRING, T::NOT_EQUAL, T::STRING}, {}},
      {"!5 ~t~ !-5", {T::FORCED_STRING_REF, T::STRING, T::FORCED_STRING_REF},
       {T::FORCED_STRING_REF, T::STRING, T::FORCED_STRING_REF}},
      {"a == b = c + d ++", {T::STRING, T::EQUALSEQUALS, T::STRING, T::EQUALS, T::STRING, T::PLUS, T::STRING,
                             T::PLUSPLUS}, {T::STRING, T::EQUALSEQUALS, T::STRING, T::EQUALS, T::STRING, T::PLUS,
                                            T::STRING, T::PLUSPLUS}},
      {"x-1 #-2", {T::STRING, T::STRING_REF}, {T::STRING, T::STRING_REF}},
      {"SUPPORT OUTER_SET BAND EVAL BUT_ONLY STR_EQ", {T::SUPPORT, T::OUTER_SET, T::BAND, T::EVALUATE_BUFFER,
                                                       T::BUT_ONLY_IF_IT_CHANGES, T::STRING_EQUAL_CASE},
       {T::STRING, T::STRING, T::STRING, T::STRING, T::STRING, T::STRING}},
      {"ACTION_IF NOT AND", {T::ACTION_IF, T::NOT, T::AND}, {T::ACTION_IF, T::NOT, T::AND}},
  };
  // Drops positions, values and the end token, so that these rows compare nothing but the order of
  // the kinds.
  auto kinds = [](const std::vector<Seen>& seen) {
    std::vector<Tok> out;
    for (const Seen& s : seen)
      if (s.kind != Tok::END_OF_INPUT) out.push_back(s.kind);
    return out;
  };
  for (const Case& c : cases) {
    // A minus sign depends on what surrounds it: "c - d" gives MINUS, but "x-1" is one word, since
    // a bare word may contain a minus. Likewise "!-5" is a forced reference while "!x" is NOT and
    // a word.
    EXPECT_EQ(kinds(lex(c.text, true)), c.tp2) << c.text;
    if (!c.other.empty()) {
      EXPECT_EQ(kinds(lex(c.text)), c.other) << c.text;
    }
  }
  // A negative number is one word; its value is read by the grammar.
  EXPECT_EQ(lex("-12 - 3", true)[0], (Seen{Tok::STRING, "-12", 0, 1, 0, 2}));
  // With a blank after it the minus cannot start a number and becomes the operator.
  EXPECT_EQ(lex("-12 - 3", true)[1].kind, Tok::MINUS);

  size_t count = 0;
  const KeywordEntry* entries = tp2_keyword_entries(count);
  // The table holds three words more than there are TP2 keyword tokens, so a new second spelling
  // of a token has to change the 3 here.
  ASSERT_EQ(count, static_cast<size_t>(kTp2KeywordTokens) + 3);
  for (size_t i = 0; i < count; ++i) {
    // Each word must be a keyword in TP2 mode and an ordinary word outside it; otherwise a D file
    // using such a word as a label or name would no longer lex as a string.
    EXPECT_NE(lex(entries[i].word, true)[0].kind, Tok::STRING) << entries[i].word;
    EXPECT_EQ(lex(entries[i].word)[0].kind, Tok::STRING) << entries[i].word;
  }

  // The later language is named, not read as a file name; quoted it is text.
  EXPECT_EQ(rejected("COPY INCLUDE x", true), report(1, 5, 11, "INCLUDE", "INCLUDE is not supported yet"));
  // The range covers the whole word, here columns 0 to 2, unlike an invalid character, which
  // covers one column.
  EXPECT_EQ(rejected("LAF x", true), report(1, 0, 2, "LAF", "LAF is not supported yet"));
  // Element 1 is INCLUDES: a longer word that merely begins with the reserved one is ordinary.
  // Reaching it also shows that the quoted ~INCLUDE~ before it raised no error.
  EXPECT_EQ(lex("~INCLUDE~ INCLUDES", true)[1].kind, Tok::STRING);
  EXPECT_EQ(lex("INCLUDE")[0].kind, Tok::STRING);
  // A path glued to its words stays an invalid character; "&" and "|" alone are no operators.
  EXPECT_EQ(rejected("override/X.CRE", true), report(1, 8, 8, "/", "invalid character [/]"));
  // The range is that of the single character; only the doubled && and || form operators.
  EXPECT_EQ(rejected("a & b", true), report(1, 2, 2, "&", "invalid character [&]"));
  // Run without TP2 mode, where < is no operator and so is reported as an invalid character.
  EXPECT_EQ(rejected("a < b"), report(1, 2, 2, "<", "invalid character [<]"));
}

// Lexes 20000 lines and checks the count, one token near the end and the last line number, so that
// a position drifting over a long input would show.
TEST_F(DLexer, BigInputsLexInOnePass) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "IF ~True()~ THEN REPLY #" + std::to_string(i) + " /* c */ GOTO s" + std::to_string(i) + "\n";
  std::vector<Seen> seen = lex(text);
  // Seven tokens a line: IF, the trigger, THEN, REPLY, the reference, GOTO and the label. The
  // comment gives none, and the 1 is the end of input.
  ASSERT_EQ(seen.size(), 20000u * 7 + 1);
  // Token 4 of the last line. Columns start at 1 there: IF is 1 to 2, the trigger 4 to 11, THEN 13
  // to 16, REPLY 18 to 22, so "#19999" takes 24 to 29.
  EXPECT_EQ(seen[7 * 19999 + 4], (Seen{Tok::STRING_REF, "", 19999, 20000, 24, 29}));
  // The last line ends with a line feed, so the input ends on the line after it.
  EXPECT_EQ(seen.back().line, 20001);
}

}  // namespace
}  // namespace kavix::dialogue
