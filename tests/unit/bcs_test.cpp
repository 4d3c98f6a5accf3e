// The script model: BCS text read and written, its helpers, and the BAF printer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "frame/parse.h"
#include "game/load.h"
#include "captured.h"
#include "idsfiles.h"
#include "scriptcheck.h"
#include "script/bafprint.h"
#include "script/bcs.h"
#include "script/bcsparser.h"
#include "script/ids_cache.h"

namespace kavix::script {
namespace {

using ::testing::HasSubstr;

using fixture::TempDir;

// Parses the text on a fresh test console under the file name s.bcs, which is the name that the
// reports in ErrorsNameThePosition start with.
Script read(const std::string& text) {
  frame::Console console = fixture::test_console();
  frame::LexerInput in(console, "s.bcs", text);
  return script::bcs_script(in);
}

// Hands the parser function itself to the helper and gets the report back as one string, so that a
// test can compare position, near text and reason together.
std::string read_failure(const std::string& text) {
  return testing::rejected("s.bcs", text, script::bcs_script);
}

using testing::named;

// Twelve zeros and an empty name. There is no line break in front, so text joined before it runs
// straight into the keyword: a 6 gives 6OB, which the lexer has to split into a number and OB.
const char kObjectEmpty[] = "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n";

// Text with no SC at all is accepted as an empty script, but the writer still puts out the SC pair
// for one.
TEST(BcsText, EmptyScripts) {
  EXPECT_TRUE(read("").empty());
  EXPECT_TRUE(read("SC\nSC\n").empty());
  EXPECT_TRUE(read("  // a comment\n/* and /* another */ */ SC SC").empty());
  EXPECT_EQ(script_text({}), "SC\nSC\n");
}

// The numbers in the text are distinct wherever a mix-up is likely, so a value read into the wrong
// field shows. A long trigger runs id, int1, flags, int2, int3, str1, str2, object; the flags sit
// between int1 and int2.
TEST(BcsText, ReadsEveryForm) {
  const std::string text = std::string("SC\nCR\nCO\n") +
                           // flags 3: not negated; the object with all twelve numbers and a name
                           "TR\n16392 5 3 6 7 \"s1\" \"s2\" OB\n1 2 3 4 5 6 7 8 9 10 11 12 \"guard\"OB\nTR\n" +
                           // flags 1: negated
                           "TR\n16388 1 1 0 0 \"LOCALSGreeted\" \"\" " + kObjectEmpty + "TR\n" +
                           // the short form
                           "TR\n-3 9 " + kObjectEmpty + "TR\n" + "CO\nRS\nRE\n100" +
                           // no strings: the names of object1 and object2
                           "AC\n6" + kObjectEmpty + "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"a1\"OB\n" +
                           "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"a2\"OB\n1 -5 6 7 8AC\n" +
                           // one string: str2 from object2
                           "AC\n7" + kObjectEmpty + kObjectEmpty + "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"b2\"OB\n" +
                           "0 0 0 0 0\"one\" AC\n" + "RE\nRE\n0RE\nRS\nCR\nCR\nCO\nCO\nRS\nRS\nCR\nSC\n";
  Script s = read(text);
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(s[0].condition.size(), 3u);
  const Trigger& t0 = s[0].condition[0];
  EXPECT_EQ(t0.id, 16392);
  EXPECT_EQ(t0.int1, 5);
  // The flags here are 3, which has its lowest bit set, yet the trigger is not negated. Negation
  // therefore means flags equal to 1, not a test of one bit.
  EXPECT_FALSE(t0.negated);
  EXPECT_EQ(t0.int2, 6);
  EXPECT_EQ(t0.int3, 7);
  EXPECT_EQ(t0.str1, "s1");
  EXPECT_EQ(t0.str2, "s2");
  ScriptObject o;
  // The first seven numbers of an object fill these fields in this order, with gender after
  // specific and before alignment.
  o.ea = 1, o.general = 2, o.race = 3, o.class_ = 4, o.specific = 5, o.gender = 6, o.alignment = 7;
  // Numbers eight to twelve are the identifier chain, kept in the order of the text.
  o.identifiers = {8, 9, 10, 11, 12};
  o.name = "guard";
  EXPECT_EQ(t0.object, o);
  EXPECT_TRUE(s[0].condition[1].negated);
  // The scope stays joined to the variable name in the model; it is taken apart only when the
  // script is printed as BAF.
  EXPECT_EQ(s[0].condition[1].str1, "LOCALSGreeted");
  // The short form has just an id, int1 and the object. Comparing the whole trigger shows that the
  // other fields keep their defaults.
  EXPECT_EQ(s[0].condition[2], (Trigger{.id = -3, .int1 = 9}));
  ASSERT_EQ(s[0].responses.size(), 2u);
  EXPECT_EQ(s[0].responses[0].weight, 100);
  ASSERT_EQ(s[0].responses[0].actions.size(), 2u);
  const Action& a0 = s[0].responses[0].actions[0];
  // The action has three objects, the actor first, and then 1 -5 6 7 8, which are int1, the two
  // halves of the point, int2 and int3. With no strings in the text, str1 and str2 are filled from
  // the names of object1 and object2, and the objects keep those names.
  EXPECT_EQ(a0, (Action{.id = 6, .object1 = named("a1"), .object2 = named("a2"), .int1 = 1, .point = {-5, 6},
                        .int2 = 7, .int3 = 8, .str1 = "a1", .str2 = "a2"}));
  const Action& a1 = s[0].responses[0].actions[1];
  // A single string in the text is str1 and takes the place of object1's name. Only str2 still
  // falls back to an object, here b2.
  EXPECT_EQ(a1.str1, "one");
  EXPECT_EQ(a1.str2, "b2");
  EXPECT_TRUE(s[0].responses[1].actions.empty());
  // The second block has empty condition and response sections. It still counts as a block and
  // equals a default one.
  EXPECT_EQ(s[1], ScriptBlock{});
}

// The comparison is exact down to the spacing, so any change to the writer's white space fails
// here even when the result would still parse.
TEST(BcsText, WritesTheGamesExactLayout) {
  ScriptObject pc;
  pc.ea = 2;
  // One negated trigger and two responses, the second with no actions. The trigger's int2 is left
  // out to show that an unset number is written as 0 in its place.
  Script s = {{{Trigger{.id = 0x4008, .negated = true, .int1 = -1, .str1 = "a", .object = pc, .int3 = 4}},
               {Response{.weight = 100,
                         .actions = {Action{.id = 6, .actor = named("x"), .int1 = 1, .point = {2, 3}, .int2 = 4,
                                            .int3 = 5, .str1 = "LOCALSv"}}},
                Response{.weight = 0}}}};
  // Ids are written in decimal, so 0x4008 becomes 16392, and negated becomes flags 1. Some tokens
  // touch: the weight and AC, the action id and OB, the last number and the first string. Both
  // strings are written even when empty.
  EXPECT_EQ(script_text(s),
            "SC\nCR\nCO\n"
            "TR\n16392 -1 1 0 4 \"a\" \"\" OB\n2 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n"
            "CO\nRS\n"
            "RE\n100AC\n6OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"x\"OB\n"
            "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nOB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n"
            "1 2 3 4 5\"LOCALSv\" \"\" AC\nRE\n"
            "RE\n0RE\n"
            "RS\nCR\nSC\n");
  // Read back: the same model.
  EXPECT_EQ(read(script_text(s)), s);

  TempDir dir;
  // Binary mode keeps each line break a single byte on Windows too, where text mode would write
  // two.
  std::FILE* f = std::fopen(dir.file("w.bcs").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  frame::Output out(f, dir.file("w.bcs"));
  write_script(out, s);
  // The file has to be closed before it is read back, or text still held in the stream's buffer
  // could be missing from it.
  out.close();
  EXPECT_EQ(fixture::read_file(dir.file("w.bcs")), script_text(s));
}

// The model keeps only whether a trigger is negated, so a flags value other than 0 or 1 cannot
// survive. Here 7 reads as not negated and is written as 0, while the numbers on both sides of it
// stay as they were.
TEST(BcsText, WriteThenReadNormalisesOnlyTheFlags) {
  Script s = read(std::string("SC\nCR\nCO\nTR\n5 6 7 8 9 \"p\" \"q\" ") + kObjectEmpty + "TR\nCO\nRS\nRS\nCR\nSC\n");
  EXPECT_FALSE(s[0].condition[0].negated);
  EXPECT_EQ(read(script_text(s)), s);
  EXPECT_THAT(script_text(s), HasSubstr("5 6 0 8 9"));
}

TEST(BcsText, ErrorsNameThePosition) {
  // Reports marked LEXER come from text that forms no token, those marked PARSE from a good token
  // in the wrong place. 4294967296 is two to the power 32, the first value too large for 32 bits,
  // and a string that is not closed is reported at its opening quote.
  struct Case {
    std::string text;
    std::string report;
  } cases[] = {
      {"sc\nsc\n", "\n[s.bcs] ERROR LEXER at line 1 column 0-1\nNear Text: sc\n\tinvalid keyword [sc]\n"},
      {"SC\nCR\n  CO.", "\n[s.bcs] ERROR LEXER at line 3 column 3-5\nNear Text: CO.\n\tinvalid keyword [CO.]\n"},
      {"SC\n$", "\n[s.bcs] ERROR LEXER at line 2 column 1-1\nNear Text: $\n\tinvalid character [$]\n"},
      {"SC\n\"open", "\n[s.bcs] ERROR LEXER at line 2 column 1-1\nNear Text: \"\n\tinvalid character [\"]\n"},
      {"SC /* a\n\n", "\n[s.bcs] ERROR LEXER at line 3 column 1-0\nNear Text: /* a\n\n\n\tunterminated comment\n"},
      {"SC // a", "\n[s.bcs] ERROR PARSE at line 1 column 7-6\nNear Text: \n\tsyntax error: expected SC, found the end of the text\n"},
      {"SC\nCR CO TR 1 4294967296",
       "\n[s.bcs] ERROR LEXER at line 2 column 12-21\nNear Text: 4294967296\n\tnumber [4294967296] does not fit in 32 bits\n"},
      {"SC\nCR\nCO\nTR\n1 2 (", "\n[s.bcs] ERROR PARSE at line 5 column 5-5\nNear Text: (\n\tsyntax error: expected OB, found punctuation\n"},
      {"SC\nSC\nSC\n", "\n[s.bcs] ERROR PARSE at line 3 column 1-2\nNear Text: SC\n\tsyntax error: expected the end of the text, found SC\n"},
      {"SC\nCR\nCO\nCO\nRS\nRE\nAC", "\n[s.bcs] ERROR PARSE at line 7 column 1-2\nNear Text: AC\n\tsyntax error: expected a number, found AC\n"},
      {"CR", "\n[s.bcs] ERROR PARSE at line 1 column 0-1\nNear Text: CR\n\tsyntax error: expected SC, found CR\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_failure(c.text), c.report) << c.text;
}

TEST(BcsModel, Helpers) {
  EXPECT_FALSE(object_is_nonempty(empty_object()));
  // Sets one bracket field at a time, so a field left out of the check is named by its number. The
  // value is -1 because negative numbers count as content too.
  for (int p = 0; p < kBracketFields; ++p) {
    ScriptObject o;
    o.bracket(p) = -1;
    EXPECT_TRUE(object_is_nonempty(o)) << p;
  }
  ScriptObject chain;
  // Fills only the last link of the chain, so a check that looked at the first identifier alone
  // would fail.
  chain.identifiers[4] = 1;
  EXPECT_TRUE(object_is_nonempty(chain));
  EXPECT_TRUE(object_is_nonempty(named("x")));

  // The position in this list is the bracket field number, in the same order as the first seven
  // numbers of an object in BCS text.
  const char* files[] = {"EA", "GENERAL", "RACE", "CLASS", "SPECIFIC", "GENDER", "ALIGN"};
  for (int p = 0; p < 7; ++p) EXPECT_EQ(specifier_ids_name(p), files[p]);
  try {
    // Seven is the first position past the end, as the fields run from 0 to 6. The message carries
    // the number that was passed in.
    specifier_ids_name(7);
    ADD_FAILURE();
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "Don't know what to do with the 7th specifier");
  }
  EXPECT_THROW(empty_object().bracket(7), Failure);

  // These functions hold scope and variable name joined in one string, which the printer has to
  // split. The id and parameter list passed here are dummies, since the name decides.
  for (const char* n : {"CreateCreatureAtLocation", "Global", "GlobalGT", "GlobalLT", "IncrementGlobal",
                        "RealSetGlobalTimer", "SetGlobal", "SetGlobalTimer"})
    EXPECT_TRUE(is_merged_scope_function({0, n, {}})) << n;
  // The match is on the whole name and its case: neither a lower-case spelling nor a longer name
  // that starts with a listed one counts.
  for (const char* n : {"global", "SetGlobalTimerRandom", "GlobalTimerExpired", ""})
    EXPECT_FALSE(is_merged_scope_function({0, n, {}})) << n;

  // The first six characters are the scope, but the name comes first in the pair. AR0602 uses up
  // all six and leaves an empty name; a shorter string such as ABC becomes the scope whole.
  EXPECT_EQ(split_scope("GLOBALvar"), (std::pair<std::string, std::string>{"var", "GLOBAL"}));
  EXPECT_EQ(split_scope("AR0602"), (std::pair<std::string, std::string>{"", "AR0602"}));
  EXPECT_EQ(split_scope("ABC"), (std::pair<std::string, std::string>{"", "ABC"}));
}

// A game with the fixture IDS set, a creature, an item, a spell and a few strings.
class Printer : public ::testing::Test {
 protected:
  // Builds a resource that is zero except for its signature and one string number. The signature
  // must be eight bytes for the result to have the asked size, because size - 8 zeros are added to
  // it.
  static std::string with_strref(const char* sig, size_t size, size_t off, uint32_t strref) {
    std::string b = std::string(sig) + std::string(size - 8, '\0');
    fixture::put32_at(b, off, strref);
    return b;
  }
  void SetUp() override {
    std::vector<fixture::GameResource> res = fixture::ids_resources();
    // The last argument is an index into the strings written below, counted from 0: 1 is Captain
    // Rhal, 2 Long Sword and 3 Magic Missile. The spell holds its number at offset 8, the creature
    // and the item at 12.
    res.push_back({"GUARD01", fixture::restype::CRE, with_strref("CRE V1.0", 0x2D4, 12, 1)});
    res.push_back({"SWORD01", fixture::restype::ITM, with_strref("ITM V1  ", 0x72, 12, 2)});
    res.push_back({"SPWI101", fixture::restype::SPL, with_strref("SPL V1  ", 0x72, 8, 3)});
    // Ends before offset 12, where SWORD01 has its string number. No name can be read from it, so
    // comments about it fall back to SHORT.
    res.push_back({"SHORT", fixture::restype::ITM, "ITM V1  \1\0"});
    fixture::write_script_game(dir.path(), res,
                               {fixture::tlk_text("<NO TEXT>"), fixture::tlk_text("Captain Rhal"),
                                fixture::tlk_text("Long Sword"), fixture::tlk_text("Magic Missile"),
                                fixture::tlk_text("Hello\r\nthere", "HELLO1")});
    game::GameSettings settings;
    settings.game_paths = {dir.path()};
    game = game::open_game(session, settings);
    game::read_resource(game, true, "OBJECT", "IDS");
  }
  // The printed text, with the IDS loading messages dropped.
  std::string baf(const Script& s) { return script_baf(game, s); }

  // The order of these members matters: game is built from session, so session must come first.
  // Destruction runs backwards, so the directory object outlives both.
  TempDir dir{"kavix-print"};
  frame::Session session{fixture::test_console()};
  game::Game game{session};
};

ScriptObject ea(int32_t v) {
  ScriptObject o;
  o.ea = v;
  return o;
}
using testing::chain;

TEST_F(Printer, TriggersObjectsAndComments) {
  // Only the fourth bracket field is set. It prints as [0.0.0.MAGE], since zeros before the last
  // set field hold its position, while zeros after it are dropped.
  ScriptObject class_only;
  class_only.class_ = 1;
  ScriptObject ea_race;
  ea_race.ea = 255;
  ea_race.race = 114;
  // The bracket becomes the argument of the innermost identifier. With the single link 10 that
  // gives NearestEnemyOf([ENEMY]); seen_pc below, with links 1 and 5, gives
  // LastSeenBy(Myself([PC])).
  ScriptObject nearest_enemy = chain({10});
  nearest_enemy.ea = 255;
  ScriptObject seen_pc = chain({1, 5});
  seen_pc.ea = 2;
  // An identifier with no name in the IDS file prints as its number and a zero link is skipped,
  // which leaves LastSeenBy(99).
  ScriptObject unknown_ids = chain({99, 0, 5});
  // Trigger 0x4001 is OR, and its int1 says how many of the triggers after it are indented under
  // it. The first covers two, so Global returns to the normal depth; the one near the end covers
  // only True.
  Script s = {
      {{
           Trigger{.id = 0x4001, .int1 = 2},
           Trigger{.id = 0x4008, .object = ea(2)},
           Trigger{.id = 0x4012, .negated = true, .int1 = 1, .object = chain({1, 5})},
           Trigger{.id = 0x4004, .int1 = 1, .str1 = "LOCALSGreeted"},
           Trigger{.id = 0x4005, .str1 = "AB"},
           Trigger{.id = 0x400A, .str1 = "SWORD01", .object = chain({1})},
           Trigger{.id = 0x4009, .str1 = "GUARD01"},
           Trigger{.id = 0x4008, .object = named("guard")},
           Trigger{.id = 0x4008, .object = named("GUARD01")},
           Trigger{.id = 0x400B, .str1 = "SWORD01"},
           Trigger{.id = 0x4040},
           Trigger{.id = 0x4040, .str1 = "x"},
           Trigger{.id = 0x4017, .int1 = 9, .object = chain({1})},
           Trigger{.id = 0x400D, .int1 = 10, .int2 = 36, .object = class_only},
           Trigger{.id = 0x401F, .object = ea_race},
           Trigger{.id = 0x4008, .object = nearest_enemy},
           Trigger{.id = 0x4008, .object = seen_pc},
           Trigger{.id = 0x4008},
           Trigger{.id = 0x4011, .int1 = INT32_MIN, .object = chain({21})},
           Trigger{.id = 0x4008, .object = unknown_ids},
           Trigger{.id = 0x4001, .int1 = 1},
           Trigger{.id = 0x4002},
       },
       {}},
      {},
  };
  // One id can have two signatures: 0x4040 prints as TookDamage() without a string and as
  // TookDamageFrom with one. INT32_MIN must still find STATE_REALLY_DEAD, although it is negative
  // as a signed number. The five-letter name guard matches no resource, so the comment repeats it.
  EXPECT_EQ(baf(s),
            "IF\n"
            "  OR(2)\n"
            "    See([PC])\n"
            "    !Class(LastSeenBy(Myself),MAGE)\n"
            "  Global(\"Greeted\",\"LOCALS\",1)\n"
            "  GlobalGT(\"\",\"AB\",0)\n"
            "  HasItem(\"SWORD01\",Myself)  // ~Long Sword~\n"
            "  Dead(\"GUARD01\")  // ~Captain Rhal~\n"
            "  See(\"guard\")  // guard\n"
            "  See(\"GUARD01\")  // ~Captain Rhal~\n"
            "  PartyHasItem(\"SWORD01\")  // ~Long Sword~\n"
            "  TookDamage()\n"
            "  TookDamageFrom(\"x\")\n"
            "  Specifics(Myself,9)\n"
            "  CheckStat([0.0.0.MAGE],10,STR)\n"
            "  Exists([ENEMY.0.ORC])\n"
            "  See(NearestEnemyOf([ENEMY]))\n"
            "  See(LastSeenBy(Myself([PC])))\n"
            "  See([ANYONE])\n"
            "  StateCheck(Player1,STATE_REALLY_DEAD)\n"
            "  See(LastSeenBy(99))\n"
            "  OR(1)\n"
            "    True()\n"
            "THEN\n"
            "END\n\n"
            "IF\nTHEN\nEND\n\n");
}

TEST_F(Printer, ActionsAndTheirComments) {
  // An action with a non-empty actor, like the Attack here, is printed inside ActionOverride with
  // that actor as first argument.
  Script s = {{{},
               {Response{.weight = 80,
                         .actions = {
                             Action{.id = 6, .int1 = 1, .str1 = "LOCALSGreeted"},
                             Action{.id = 3, .actor = named("guard"), .object1 = chain({21})},
                             Action{.id = 10, .int1 = 3, .point = {100, -20}, .str1 = "GUARD01"},
                             Action{.id = 21, .object1 = chain({1, 10}), .str1 = "SPWI101"},
                             Action{.id = 15, .object1 = chain({22}), .str1 = "SHORT"},
                             Action{.id = 16, .object1 = chain({1}), .str1 = "NOSUCH"},
                             Action{.id = 19, .object1 = chain({1}), .int1 = 4},
                             Action{.id = 18, .object1 = chain({1}), .int1 = 77},
                             Action{.id = 12, .str1 = "GLOBALSTORED", .str2 = "GUARD01"},
                             Action{.id = 8, .int1 = 300, .str1 = "GLOBALT"},
                             Action{.id = 4, .point = {5, 6}},
                             Action{.id = 33, .int1 = 4, .str1 = "SCRIPT"},
                             Action{.id = 2, .int1 = 3},
                         }},
                Response{.weight = 20}}}};
  // String 4 has a line break inside, which is removed so that the comment stays on one line, and
  // its sound follows in brackets. Number 77 is past the five strings of the game. A response
  // without actions still prints its weight line.
  EXPECT_EQ(baf(s),
            "IF\n"
            "THEN\n"
            "  RESPONSE #80\n"
            "    SetGlobal(\"Greeted\",\"LOCALS\",1)\n"
            "    ActionOverride(\"guard\",Attack(Player1))\n"
            "    CreateCreature(\"GUARD01\",[100.-20],3)  // ~Captain Rhal~\n"
            "    SpellRES(\"SPWI101\",NearestEnemyOf(Myself))  // ~Magic Missile~\n"
            "    GiveItem(\"SHORT\",Player2)  // SHORT\n"
            "    GiveItemCreate(\"NOSUCH\",Myself,0,0,0)  // NOSUCH\n"
            "    DisplayStringHead(Myself,4)  // ~Hellothere~ [HELLO1]\n"
            "    DisplayString(Myself,77)  // <Invalid Strref 77>\n"
            "    CreateCreatureAtLocation(\"STORED\",\"GLOBAL\",\"GUARD01\")\n"
            "    SetGlobalTimer(\"T\",\"GLOBAL\",ONE_HOUR)\n"
            "    MoveToPoint([5.6])\n"
            "    ChangeAIScript(\"SCRIPT\",CLASS)\n"
            "    Wait(3)\n"
            "  RESPONSE #20\n"
            "END\n\n");
}

// A resource that a comment names but the game lacks: its name is the comment, and the console
// hears nothing of the failed lookup.
TEST_F(Printer, MissingCommentResourcesPrintNothing) {
  // The names cover creatures, items and a spell, as string arguments and as an object name. SHORT
  // differs from the rest: it exists, but is too short to give a name.
  Script s = {{{Trigger{.id = 0x4009, .str1 = "NOCRE"}, Trigger{.id = 0x400B, .str1 = "NOITM"},
                Trigger{.id = 0x400A, .str1 = "NOITM2", .object = chain({1})},
                Trigger{.id = 0x4008, .object = named("nobody")}},
               {Response{.weight = 1,
                         .actions = {Action{.id = 21, .object1 = chain({1}), .str1 = "NOSPL"},
                                     Action{.id = 41, .str1 = "NOCRE2"},
                                     Action{.id = 14, .str1 = "SHORT"}}}}}};
  const std::string expected =
      "IF\n"
      "  Dead(\"NOCRE\")  // NOCRE\n"
      "  PartyHasItem(\"NOITM\")  // NOITM\n"
      "  HasItem(\"NOITM2\",Myself)  // NOITM2\n"
      "  See(\"nobody\")  // nobody\n"
      "THEN\n"
      "  RESPONSE #1\n"
      "    SpellRES(\"NOSPL\",Myself)  // NOSPL\n"
      "    CreateCreatureOffScreen(\"NOCRE2\",0)  // NOCRE2\n"
      "    DestroyItem(\"SHORT\")  // SHORT\n"
      "END\n\n";
  EXPECT_EQ(baf(s), expected);  // loads the IDS files, which report themselves
  std::string text;
  // The script is printed a second time because the IDS files are loaded by now. Whatever reaches
  // the console in this run could come only from the lookups for comments.
  EXPECT_EQ(fixture::printed(session, [&] { text = script_baf(game, s); }), "");
  EXPECT_EQ(text, expected);
}

TEST_F(Printer, FailuresKeepWhatWasPrinted) {
  // The member printed is the exact text the file must hold when the failure comes, including a
  // half-finished line. The cases fail at a trigger name, an argument, an action name, and just
  // after the exclamation mark.
  struct Case {
    Script script;
    std::string printed;
    std::string failure;
  } cases[] = {
      {{{{Trigger{.id = 0x4002}}, {}}, {{Trigger{.id = 0x7777}}, {}}},
       "IF\n  True()\nTHEN\nEND\n\nIF\n  ",
       "30583 is not in TRIGGER.IDS"},
      {{{{}, {Response{.weight = 1, .actions = {Action{.id = 1}}}}}},
       "IF\nTHEN\n  RESPONSE #1\n    ActionOverride([ANYONE],",
       "no action value for the \"Action\" argument of [ActionOverride]"},
      {{{{}, {Response{.weight = 1, .actions = {Action{.id = 999}}}}}},
       "IF\nTHEN\n  RESPONSE #1\n    ",
       "999 is not in ACTION.IDS"},
      {{{{Trigger{.id = 0x7777, .negated = true}}, {}}}, "IF\n  !", "30583 is not in TRIGGER.IDS"},
  };
  for (const Case& c : cases) {
    const std::string name = dir.file("out.baf");
    std::FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    {
      // The inner block ends the output's life before the file is read back, so that the text
      // written ahead of the exception can be compared.
      frame::Output out(f, name);
      try {
        print_script(game, out, c.script);
        ADD_FAILURE() << "no failure";
      } catch (const Failure& e) {
        EXPECT_EQ(e.what(), c.failure);
      }
    }
    EXPECT_EQ(fixture::read_text(name), c.printed);
  }
}

TEST_F(Printer, ATriggerPointParameterHasNoValue) {
  // Written after SetUp has opened the game, so it takes effect only because TRIGGER.IDS is not
  // read until the script is printed. The P marks a point parameter, and the failure names it
  // without the trailing star.
  dir.write("override/TRIGGER.IDS", "IDS V1.0\n0x4001 NearPoint(P:Where*)\n");
  Script s = {{{Trigger{.id = 0x4001}}, {}}};
  try {
    baf(s);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "no point value for the \"Where\" argument of [NearPoint]");
  }
}

}  // namespace
}  // namespace kavix::script
