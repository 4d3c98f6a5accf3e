// TRA entries of the translation conversion, and where the grammar says each literal stands.
#include "tools/traify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dialogue/dparser.h"
#include "frame/parse.h"

namespace kavix::tools {
namespace {

using ::testing::IsEmpty;
using game::LocalString;

// Both halves get the same text and sound, and tra_entry then writes one half only; cases with
// differing halves spell out all four fields, male first.
LocalString plain(std::string text, std::string sound = "") { return {text, sound, text, sound}; }

TEST(Traify, TraEntriesReadBackAsTheSameLiteral) {
  struct Case {
    // Padded to four columns before the space and equals sign: 10 gets two blanks of padding,
    // 123456 none.
    int n;
    LocalString s;
    // Empty when one of the texts holds both a tilde and a double quote, since neither delimiter
    // could then enclose it; in case 5 the female half alone is enough.
    std::optional<std::string> entry;
  } cases[] = {
      {10, plain("Hello", "HELLO01"), "@10   = ~Hello~ [HELLO01]\n"},
      {0, plain("Bye"), "@0    = ~Bye~\n"},
      {123456, plain("x"), "@123456 = ~x~\n"},
      {1, {"Sir", "", "Lady", "LADY1"}, "@1    = ~Sir~ ~Lady~ [LADY1]\n"},
      // A female part that differs only in its sound, or is empty, is written too.
      {2, {"Hi", "S", "Hi", ""}, "@2    = ~Hi~ [S] ~Hi~\n"},
      {3, {"Hi", "", "", ""}, "@3    = ~Hi~ ~~\n"},
      // Texts with a tilde go in double quotes; backslashes stay as they are.
      {4, plain("a ~b~ c"), "@4    = \"a ~b~ c\"\n"},
      {5, {"\\1 and \\\\", "", "say \"x\" ~y~", ""}, std::nullopt},
      {6, {"plain", "", "f ~t~", ""}, "@6    = ~plain~ \"f ~t~\"\n"},
      {7, plain("both ~ and \""), std::nullopt},
      {8, plain(std::string("nul\0inside", 10)), std::string("@8    = ~nul\0inside~\n", 21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.text);
    EXPECT_EQ(tra_entry(c.n, c.s), c.entry);
  }
}

TEST(Traify, TheTraFileIsNamedAfterTheOutput) {
  // Only a dot after the last separator starts an extension, and only the last one is replaced:
  // the dot in dir.x stays, and a.b.d keeps a.b.
  EXPECT_EQ(tra_name("out.d"), "out.TRA");
  EXPECT_EQ(tra_name("mod/setup.tp2"), "mod/setup.TRA");
  EXPECT_EQ(tra_name("dir.x/noext"), "dir.x/noext.TRA");
  EXPECT_EQ(tra_name("a.b.d"), "a.b.TRA");
}

TEST(Traify, TheGrammarTellsWhereEachLiteralStands) {
  // The dialogue name and the two empty conditions are quoted too, yet only the SAY text and the
  // two replies may be collected.
  const std::string text =
      "BEGIN ~Hi~ IF ~~ THEN BEGIN s SAY ~Hi~ /* note */ [S1] \"Lady\" [S2]\n"
      "IF ~~ THEN REPLY Bare EXIT IF ~~ THEN REPLY ~Hi~ EXIT END";
  frame::Console console = frame::Console::scripted({});
  frame::LexerInput scope(console, "x.d", text);
  dialogue::Literals collected;
  dialogue::d_file(scope, {.literals = &collected});
  std::vector<dialogue::LiteralUse> uses;
  const std::vector<LocalString> literals = collected.take(&uses);
  ASSERT_EQ(literals.size(), 3u);  // newest first
  EXPECT_EQ(literals[0].text, "Hi");
  EXPECT_EQ(literals[0].sound, "");
  EXPECT_EQ(literals[1].text, "Bare");
  EXPECT_EQ(literals[2].female_text, "Lady");
  ASSERT_EQ(uses.size(), 3u);
  auto written = [&](const dialogue::LiteralUse& u) { return text.substr(u.begin, u.end - u.begin); };
  EXPECT_EQ(written(uses[0]), "~Hi~ /* note */ [S1] \"Lady\" [S2]");
  EXPECT_TRUE(uses[0].quoted);
  // Uses count from the oldest literal while take() returns the newest first, so literal 0 is
  // literals[2], the SAY text with its female half.
  EXPECT_EQ(uses[0].literal, 0u);
  EXPECT_EQ(written(uses[1]), "Bare");
  EXPECT_FALSE(uses[1].quoted);
  EXPECT_EQ(uses[1].literal, 1u);
  EXPECT_EQ(written(uses[2]), "~Hi~");
  EXPECT_EQ(uses[2].literal, 2u);
  for (const dialogue::LiteralUse& u : uses) EXPECT_EQ(u.input, &scope);
  EXPECT_THAT(collected.take(), IsEmpty());  // handed over
}

}  // namespace
}  // namespace kavix::tools
