// Parse contexts, the lexer bookkeeping and the one error report.
#include <gtest/gtest.h>

#include "dialogue/dparser.h"
#include "frame/parse_file.h"
#include "frame/parse.h"
#include "captured.h"
#include "gamefiles.h"
#include "script/bcslexer.h"
#include "script/bcsparser.h"

namespace kavix::frame {
namespace {

class ParseContexts : public ::testing::Test {
 protected:
  // Runs f; returns what it printed and whether it threw a parse error.
  template <class F>
  std::string printed(F&& f, bool* threw_parse_error = nullptr) {
    const size_t before = session.console.printed().size();
    bool threw = false;
    try {
      f();
    } catch (const ParseError&) {
      threw = true;
    }
    if (threw_parse_error) *threw_parse_error = threw;
    return session.console.printed().substr(before);
  }

  // Lexes the whole text with the BCS lexer (its first bad word stops it).
  void lex_all(const std::string& name, const std::string& text) {
    LexerInput in(session.console, name, text);
    script::BcsLexer lexer(in);
    while (lexer.next().kind != script::BcsTok::Eof) {
    }
  }

  Session session{fixture::test_console()};
};

TEST_F(ParseContexts, ReportNamesTheLineColumnRangeAndTheLastToken) {
  struct Case {
    std::string text;
    std::string report;
  } cases[] = {
      // A five-character token at the very start reads one column lower than on later lines.
      {"Hello", "\n[x.bcs] ERROR LEXER at line 1 column 0-4\nNear Text: Hello\n\tinvalid keyword [Hello]\n"},
      {"\nHello", "\n[x.bcs] ERROR LEXER at line 2 column 1-5\nNear Text: Hello\n\tinvalid keyword [Hello]\n"},
      {"SC\r\n  SC ?", "\n[x.bcs] ERROR LEXER at line 2 column 6-6\nNear Text: ?\n\tinvalid character [?]\n"},
      // A tab at column 3 moves to 8: the token after it starts at 8.
      {"SC \tword", "\n[x.bcs] ERROR LEXER at line 1 column 8-11\nNear Text: word\n\tinvalid keyword [word]\n"},
      // A token over several lines: the width counts only its last line.
      {"SC \"a\nbc\" x", "\n[x.bcs] ERROR LEXER at line 2 column 5-5\nNear Text: x\n\tinvalid keyword [x]\n"},
      {"/* one\n /* two */\n*/ oops", "\n[x.bcs] ERROR LEXER at line 3 column 4-7\nNear Text: oops\n\tinvalid keyword [oops]\n"},
  };
  for (const Case& c : cases) {
    bool threw = false;
    EXPECT_EQ(printed([&] { lex_all("x.bcs", c.text); }, &threw), c.report) << c.text;
    EXPECT_TRUE(threw);
  }
}

// A huge bad token is shown by its first bytes and its length, in Near Text and in the messages
// that quote it; up to 256 bytes it is shown whole.
TEST_F(ParseContexts, AReportShowsAtMost256BytesOfAToken) {
  const std::string w256 = std::string(255, 'w') + "x", w257 = w256 + "y";
  const std::string digits(300, '9');
  const std::string cut = w256 + " ... (257 bytes)";
  struct Case {
    std::string text;
    bool d;  // through the D grammar, else the BCS lexer
    std::string report;
  } cases[] = {
      {"SC " + w256, false,
       "\n[x] ERROR LEXER at line 1 column 3-258\nNear Text: " + w256 + "\n\tinvalid keyword [" + w256 + "]\n"},
      {"SC " + w257, false,
       "\n[x] ERROR LEXER at line 1 column 3-259\nNear Text: " + cut + "\n\tinvalid keyword [" + cut + "]\n"},
      {w257, true,
       "\n[x] ERROR PARSE at line 1 column 0-256\nNear Text: " + cut +
           "\n\tsyntax error: expected a D action, found a string\n"},
      {"BEGIN x IF ~~ THEN BEGIN a SAY #" + digits, true,
       "\n[x] ERROR LEXER at line 1 column 31-331\nNear Text: #" + digits.substr(0, 255) + " ... (301 bytes)" +
           "\n\tnumber [" + digits.substr(0, 256) + " ... (300 bytes)] does not fit in 32 bits\n"},
  };
  for (const Case& c : cases) {
    bool threw = false;
    const std::string out = printed(
        [&] {
          if (!c.d) return lex_all("x", c.text);
          LexerInput in(session.console, "x", c.text);
          dialogue::d_file(in);
        },
        &threw);
    EXPECT_EQ(out, c.report) << c.text.size();
    EXPECT_TRUE(threw);
  }
}

TEST_F(ParseContexts, TabsMoveToTheNextMultipleOfEight) {
  struct Case {
    int from, to;
  } cases[] = {{0, 8}, {3, 8}, {7, 8}, {8, 16}, {9, 16}};
  for (const Case& c : cases) {
    LexerInput in(session.console, "t", "");
    in.context().column = c.from;
    lex_tab(in);
    EXPECT_EQ(in.context().column, c.to) << c.from;
  }
}

TEST_F(ParseContexts, BookkeepingSteps) {
  LexerInput in(session.console, "f", "abc\ndefg\nhi");
  in.pos = 3;
  in.mark_token(0);
  lex_advance(in);
  EXPECT_EQ(in.context().column, 3);
  EXPECT_EQ(in.context().width, 3);
  lex_new_line(in);
  EXPECT_EQ(in.context().line, 2);
  EXPECT_EQ(in.context().column, 1);
  EXPECT_EQ(in.context().width, 0);
  // "defg\nhi" as one token: a line feed inside starts a new line.
  in.pos = in.size();
  in.mark_token(4);
  lex_advance_multiline(in);
  EXPECT_EQ(in.context().line, 3);
  EXPECT_EQ(in.context().column, 3);
  EXPECT_EQ(in.context().width, 2);
  EXPECT_EQ(in.last_token(), "defg\nhi");
}

TEST_F(ParseContexts, EmbeddedTextReportsWarningsAtTheEnclosingPosition) {
  LexerInput in(session.console, "dlg.d", "\n\n   ~See(Foo)~");
  // The enclosing lexer has just read the string token on line 3.
  lex_new_line(in);
  lex_new_line(in);
  in.pos = 3;
  in.mark_token(2);
  lex_advance(in);
  in.pos = in.size();
  in.mark_token(5);
  lex_advance(in);
  ASSERT_EQ(in.context().column, 2 + 10);
  {
    LexerInput inner(in, "trigger list", "Foo");
    EXPECT_EQ(inner.context().line, 3);
    EXPECT_EQ(inner.context().column, 2);  // where the string token began
    inner.pos = 3;
    inner.mark_token(0);
    lex_advance(inner);
    EXPECT_EQ(printed([&] { parse_error(inner, "unknown trigger"); }),
              "\n[trigger list] WARNING PARSE at line 3 column 2-4\nNear Text: Foo\n\tunknown trigger\n");
  }
  EXPECT_EQ(in.context().name, "dlg.d");
  EXPECT_EQ(in.context().line, 3);  // the enclosing position is untouched
}

TEST_F(ParseContexts, CheckedIntegerUsesTheOptionConversion) {
  LexerInput in(session.console, "n.tp2", "12ab");
  in.pos = 4;
  in.mark_token(0);
  lex_advance(in);
  EXPECT_EQ(checked_int(in, "0x1F"), 31);
  EXPECT_EQ(checked_int(in, "1_000"), 1000);
  EXPECT_EQ(checked_int(in, "-5"), -5);
  bool threw = false;
  EXPECT_EQ(printed([&] { checked_int(in, "12ab"); }, &threw),
            "\n[n.tp2] ERROR PARSE at line 1 column 0-3\nNear Text: 12ab\n\tNot An Integer\n");
  EXPECT_TRUE(threw);
}

// The wrapper every file parse goes through: one line for the file either way.
TEST_F(ParseContexts, TheFileWrapperReports) {
  fixture::TempDir dir{"kavix-parse"};
  const std::string good = dir.write("good.bcs", "SC\nCR\nCO\nCO\nRS\nRS\nCR\nSC\n");
  const std::string bad = dir.write("bad.bcs", "SC\nsc\n");
  struct Case {
    std::string name;
    std::function<script::Script(LexerInput&)> entry;
    std::string printed;  // empty: the parse succeeds
    std::string error;
  } cases[] = {
      {good, script::bcs_script, "[" + good + "] parsed\n", ""},
      {bad, script::bcs_script,
       "\n[" + bad + "] ERROR LEXER at line 2 column 1-2\nNear Text: sc\n\tinvalid keyword [sc]\n"
       "ERROR: parsing [" + bad + "]: [" + bad + "] lexer error at line 2 column 1-2: invalid keyword [sc]\n",
       "[" + bad + "] lexer error at line 2 column 1-2: invalid keyword [sc]"},
      {good,
       [&](LexerInput& in) -> script::Script {
         EXPECT_EQ(in.context().name, good);
         EXPECT_EQ(in.text(), "SC\nCR\nCO\nCO\nRS\nRS\nCR\nSC\n");
         throw Failure("the grammar gave up");
       },
       "ERROR: parsing [" + good + "]: the grammar gave up\n", "the grammar gave up"},
  };
  for (const Case& c : cases) {
    const size_t before = session.console.printed().size();
    std::string error;
    script::Script script;
    try {
      script = frame::parse_file(session, c.name, frame::kParsingBcs, c.entry);
    } catch (const std::exception& e) {
      error = failure_text(e);
    }
    EXPECT_EQ(session.console.printed().substr(before), c.printed) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(script.size(), 1u);
    }
  }
}

TEST(ParseHelpers, StripEndsAndDecimalConversion) {
  // One character is taken from each end whatever it is, and a text shorter than two gives an
  // empty result.
  EXPECT_EQ(strip_ends("\"abc\""), "abc");
  EXPECT_EQ(strip_ends("~~"), "");
  EXPECT_EQ(strip_ends("x"), "");
  // Values up to 4294967295 are accepted and wrap into the signed range, so that one becomes -1,
  // while 4294967296 is refused. On the negative side the limit is INT32_MIN.
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},           {"-17", true, -17},          {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN}, {"4294967295", true, -1}, {"4294967296", false, 0},
      {"-2147483649", false, 0}, {"99999999999999999999", false, 0}, {"-", false, 0},
      {"", false, 0},           {"12a", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = 12345;
    EXPECT_EQ(decimal_int32(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace kavix::frame
