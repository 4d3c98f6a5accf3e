// IDS text (lexer and grammar), the IDS cache and its lookups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "captured.h"
#include "frame/parse.h"
#include "game/idsparser.h"
#include "game/load.h"
#include "idsfiles.h"
#include "scriptcheck.h"
#include "script/ids_cache.h"

namespace kavix::game {
namespace {

using ::testing::HasSubstr;

using fixture::TempDir;

// The text goes to the grammar as it stands, so callers with a whole IDS file must cut off its
// header line first.
std::vector<IdsEntry> parse(const std::string& text) {
  frame::Console console = fixture::test_console();
  frame::LexerInput in(console, "T", text);
  return game::ids_file(in);
}

std::string parse_failure(const std::string& text) { return testing::rejected("T", text, game::ids_file); }

// An empty file means that the argument names no IDS file.
IdsArg arg(ArgKind k, std::string name, std::string file = "") { return {k, std::move(name), std::move(file)}; }

// A name gathers words until a parenthesis or the next number, so a number is what starts a new
// entry. Values keep their low 32 bits as a signed number: 4294967297 is 2^32 + 1 and becomes 1,
// and 0xFFFFFFFF becomes -1. In "0x Z" no hex digit follows, which leaves the number 0 and the
// words x and Z, joined to xZ.
TEST(IdsText, EntriesAndArgumentLists) {
  struct Case {
    std::string text;
    std::vector<IdsEntry> entries;
  } cases[] = {
      {"16 Range(O:Object*,I:Range*)",
       {{16, "Range", {arg(ArgKind::Object, "Object"), arg(ArgKind::Integer, "Range")}}}},
      {"17 SetGlobal(S:Name*,S:Area*,I:Value*)",
       {{17, "SetGlobal",
         {arg(ArgKind::String, "Name"), arg(ArgKind::String, "Area"), arg(ArgKind::Integer, "Value")}}}},
      {"2 ENEMY", {{2, "ENEMY", {}}}},
      // Entries may share a line or span lines; names of several words are joined.
      {"200 Can See 3\nX(\n P:Where*,\n A:What*)", {{200, "CanSee", {}},
                                                   {3, "X", {arg(ArgKind::Point, "Where"), arg(ArgKind::Action, "What")}}}},
      {"5", {{5, "", {}}}},
      // The star and the comma carry no meaning.
      {"1 A(I:Value*Spell) 2 B(I:Value Spell) 3 C(I:Hit Points*,S:Name* 0:Who)",
       {{1, "A", {arg(ArgKind::Integer, "Value", "Spell")}},
        {2, "B", {arg(ArgKind::Integer, "Value", "Spell")}},
        {3, "C", {arg(ArgKind::Integer, "HitPoints"), arg(ArgKind::String, "Name"), arg(ArgKind::Object, "Who")}}}},
      // A number in the kind position is an object, whatever its value.
      {"4 D(0:Object*,7:Other*)", {{4, "D", {arg(ArgKind::Object, "Object"), arg(ArgKind::Object, "Other")}}}},
      {"6 E()", {{6, "E", {}}}},
      // Numbers: negative, hexadecimal, wrapping at 32 bits; 0x needs a hex digit.
      {"-1 ANYONE\n0xFFFFFFFF ALL\n0x10 X\n0x1f Y\n4294967297 W\n0x Z",
       {{-1, "ANYONE", {}}, {-1, "ALL", {}}, {16, "X", {}}, {31, "Y", {}}, {1, "W", {}}, {0, "xZ", {}}}},
      // Only a lower-case x makes a hexadecimal number: 0X10 is 0 and the word X10.
      {"0X10\n5 B", {{0, "X10", {}}, {5, "B", {}}}},
      // Words may hold # - . after their first character.
      {"7 _a#b-c.d", {{7, "_a#b-c.d", {}}}},
      // Comments nest; a line comment may end the text.
      {"/* a /* b */ c */ 1 A // one\n\t2 B\f\r\n// last", {{1, "A", {}}, {2, "B", {}}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.entries) << c.text;
}

// Columns count from 0 on the first line and from 1 on later ones, so the X after "1 A(" is at 4
// or 5. A tab moves on to column 8, which puts the $ of "1\tA $" at 10. At the end of the text the
// token is empty, so its last column comes before its first, as in 8-7. A nested comment needs a
// closing mark for each opening one, so a single mark leaves the outer comment open.
TEST(IdsText, ErrorsNameThePosition) {
  struct Case {
    std::string text;
    std::string report;
  } cases[] = {
      {"\n1 A(X:Foo*)", "\n[T] ERROR PARSE at line 2 column 5-5\nNear Text: X\n\tunknown argument type [X]\n"},
      {"1 A(o:Foo*)", "\n[T] ERROR PARSE at line 1 column 4-4\nNear Text: o\n\tunknown argument type [o]\n"},
      {"1 A /* a /* b */\n c", "\n[T] ERROR LEXER at line 2 column 1-2\nNear Text: /* a /* b */\n c\n\tunterminated comment\n"},
      {"1 A / 2", "\n[T] ERROR LEXER at line 1 column 4-4\nNear Text: /\n\tinvalid character [/]\n"},
      {"1 A - 2", "\n[T] ERROR LEXER at line 1 column 4-4\nNear Text: -\n\tinvalid character [-]\n"},
      {"1\tA $", "\n[T] ERROR LEXER at line 1 column 10-10\nNear Text: $\n\tinvalid character [$]\n"},
      {"NAME 1", "\n[T] ERROR PARSE at line 1 column 0-3\nNear Text: NAME\n\tsyntax error: expected the number of an entry\n"},
      {"1 A(I Value)", "\n[T] ERROR PARSE at line 1 column 6-10\nNear Text: Value\n\tsyntax error: expected \":\" after the argument type\n"},
      {"1 A(I:V*", "\n[T] ERROR PARSE at line 1 column 8-7\nNear Text: \n\tsyntax error: expected an argument type or \")\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_failure(c.text), c.report) << c.text;
}

// Every file of the fixture set parses, and every IDS file a parameter names is in the set.
TEST(IdsText, TheFixtureSetIsConsistent) {
  // All names are gathered before any file is checked, because a parameter may refer to a file
  // that comes later in the set.
  std::set<std::string> names;
  for (const fixture::IdsText& f : fixture::ids_set()) names.insert(f.name);
  for (const fixture::IdsText& f : fixture::ids_set()) {
    // Cuts off the header line but keeps its line feed, which the lexer skips as white space.
    std::vector<IdsEntry> entries = parse(f.text.substr(f.text.find('\n')));
    EXPECT_GE(entries.size(), 2u) << f.name;
    for (const IdsEntry& e : entries)
      for (const IdsArg& a : e.args) {
        if (!a.ids_file.empty()) {
          // A parameter may spell the file name in any case, while the set is compared in upper
          // case.
          EXPECT_TRUE(names.count(frame::upper(a.ids_file))) << e.name << " names " << a.ids_file;
        }
      }
  }
  std::vector<IdsEntry> state = parse(fixture::ids_text("STATE").substr(8));
  // The lowest 32-bit value has only the top bit set, so a flag of 0x80000000 has to come through
  // as a negative number and not be clamped.
  EXPECT_EQ(state.back().number, INT32_MIN);
}

TEST(IdsFiles, KindNames) {
  EXPECT_STREQ(kind_name(ArgKind::Object), "object");
  EXPECT_STREQ(kind_name(ArgKind::Action), "action");
  EXPECT_STREQ(kind_name(ArgKind::Point), "point");
  EXPECT_STREQ(kind_name(ArgKind::String), "string");
  EXPECT_STREQ(kind_name(ArgKind::Integer), "integer");
}

// A game whose archive holds the fixture IDS set; tests put extra files in its override.
class IdsLookup : public ::testing::Test {
 protected:
  // The files have to exist before the game is opened, and the archive has to be read before the
  // console is replaced. Otherwise its message would land in the first output a test compares word
  // for word.
  void SetUp() override {
    fixture::write_script_game(dir.path(), fixture::ids_resources(), {fixture::tlk_text("<NO TEXT>")});
    game::GameSettings settings;
    settings.game_paths = {dir.path()};
    game = game::open_game(session, settings);
    game::read_resource(game, true, "OBJECT", "IDS");  // opens the archive, which reports itself
    session.console = fixture::test_console();  // the tests see only their own messages
  }
  // Tests call this after the game is open, so it relies on lookups finding override files that
  // were added later.
  void override_file(const std::string& name, const std::string& text) { dir.write("override/" + name, text); }
  template <class F>
  std::string output(F&& f) { return fixture::printed(session, f); }

  TempDir dir{"kavix-ids"};
  // Declared before game and at because both are initialised from it, and members are built in
  // order of declaration.
  frame::Session session{fixture::test_console()};
  game::Game game{session};
  frame::LexerInput at{session.console, "x.baf", ""};  // where case notes point
};

// The lookups differ when nothing is found: those returning one entry or number throw,
// entries_of_number gives an empty list, and name_of_number falls back to the number written in
// decimal.
TEST_F(IdsLookup, AHeaderAloneHasNoEntries) {
  override_file("EMPTY.IDS", "IDS V1.0\n");
  EXPECT_EQ(output([&] { script::get_ids(game, "EMPTY"); }), "[EMPTY.IDS] parsed\n");
  EXPECT_THROW(script::entry_of_number(game, "EMPTY", 0), NotFound);
  EXPECT_TRUE(script::entries_of_number(game, "EMPTY", 0).empty());
  EXPECT_THROW(script::entry_of_name(at, game, "EMPTY", "X"), NotFound);
  EXPECT_THROW(script::number_of_name(at, game, "EMPTY", "X"), NotFound);
  EXPECT_EQ(script::name_of_number(game, "EMPTY", -7), "-7");
}

// For a single answer the later line wins in both directions: 1 gives BAR, and FOO gives 2
// although it first stood for 1.
TEST_F(IdsLookup, TheLastLineWins) {
  override_file("TWO.IDS", "IDS\n1 FOO\n1 BAR\n2 FOO\n");
  output([&] { script::get_ids(game, "TWO"); });
  EXPECT_EQ(script::name_of_number(game, "two", 1), "BAR");
  EXPECT_EQ(script::entry_of_number(game, "TWO", 1).name, "BAR");
  // Earlier lines are not dropped: the list holds every entry with the number, the latest first.
  std::vector<const IdsEntry*> all = script::entries_of_number(game, "TWO", 1);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->name, "BAR");
  EXPECT_EQ(all[1]->name, "FOO");
  EXPECT_EQ(script::number_of_name(at, game, "two", "FOO"), 2);
  EXPECT_EQ(script::entry_of_name(at, game, "TWO", "BAR").number, 1);

  // Two lines sharing one number: each name still finds it.
  override_file("PAIR.IDS", "IDS\n1 FOO\n1 BAR\n");
  output([&] { script::get_ids(game, "PAIR"); });
  EXPECT_EQ(script::name_of_number(game, "PAIR", 1), "BAR");
  std::vector<const IdsEntry*> pair = script::entries_of_number(game, "PAIR", 1);
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0]->name, "BAR");
  EXPECT_EQ(pair[1]->name, "FOO");
  EXPECT_EQ(script::number_of_name(at, game, "PAIR", "FOO"), 1);
  EXPECT_EQ(script::number_of_name(at, game, "PAIR", "BAR"), 1);
}

// The case note points at the lexer's current token, so the test needs an input that has just read
// one. This local at hides the fixture's member, whose text is empty.
TEST_F(IdsLookup, WrongCaseIsReportedAndStillFound) {
  frame::LexerInput at(session.console, "x.baf", "see");
  // Puts the lexer in the state it has after reading "see": the position is past the three letters
  // and the token starts at 0, which gives columns 0-2 in the report.
  at.pos = 3;
  at.mark_token(0);
  frame::lex_advance(at);
  int32_t n = 0;
  // The name is passed in lower case but TRIGGER.IDS is what gets loaded. The next lookup, written
  // TRIGGER, prints no parsed line, so both use one cache entry.
  EXPECT_EQ(output([&] { n = script::number_of_name(at, game, "trigger", "see"); }),
            "[TRIGGER.IDS] parsed\n"
            "\n[x.baf] ERROR PARSE at line 1 column 0-2\nNear Text: see\n\t[see] should be [See] (note case)\n");
  EXPECT_EQ(n, 0x4008);
  // The note from entry_of_name ends with one more line feed than the one from number_of_name, and
  // the comparison is exact.
  EXPECT_EQ(output([&] { EXPECT_EQ(script::entry_of_name(at, game, "TRIGGER", "SEE").number, 0x4008); }),
            "\n[x.baf] ERROR PARSE at line 1 column 0-2\nNear Text: see\n\t[SEE] should be [See] (note case)\n\n");
  // The exact spelling is found without a message.
  EXPECT_EQ(output([&] { script::entry_of_name(at, game, "TRIGGER", "See"); }), "");
}

// get_ids does not fold case, so ACTION and action are parsed and kept separately. The parsed line
// is the sign of a real load; a cached answer prints nothing.
TEST_F(IdsLookup, TheCacheKeyIsTheNameAsWritten) {
  EXPECT_EQ(output([&] { script::get_ids(game, "ACTION"); }), "[ACTION.IDS] parsed\n");
  EXPECT_EQ(output([&] { script::get_ids(game, "ACTION"); }), "");
  EXPECT_EQ(output([&] { script::get_ids(game, "action"); }), "[action.IDS] parsed\n");
  // Encrypted in the archive (every third file of the set): decoded before parsing.
  EXPECT_EQ(script::entry_of_name(at, game, "ACTION", "SetGlobal").number, 6);
  // Index 1 is the second parameter, which takes an action itself.
  EXPECT_EQ(script::entry_of_name(at, game, "ACTION", "ActionOverride").args[1].kind, ArgKind::Action);
}

// Each failure is followed by a check that a file written afterwards under the same name is read.
// Had the failure been remembered, the later lookup would still throw.
TEST_F(IdsLookup, FailedLoadsAreNotCached) {
  std::string out = output([&] { EXPECT_THROW(script::get_ids(game, "MISSING"), NotFound); });
  EXPECT_THAT(out, HasSubstr("Resource [MISSING] [IDS] not found in KEY file")) << out;
  override_file("MISSING.IDS", "IDS V1.0\n1 NOW_HERE\n");
  output([&] { EXPECT_EQ(script::number_of_name(at, game, "MISSING", "NOW_HERE"), 1); });

  // The entries start after the first line feed. With none in the file there is nothing to parse,
  // and the result is NotFound, the same as for a missing file, not a ParseError.
  override_file("NOLF.IDS", "IDS V1.0 1 A");
  EXPECT_THROW(script::get_ids(game, "NOLF"), NotFound);

  override_file("BROKEN.IDS", "IDS V1.0\n1 A\n2 B(Q:x)\n");
  out = output([&] { EXPECT_THROW(script::get_ids(game, "BROKEN"), ParseError); });
  EXPECT_EQ(out, "\n[BROKEN] ERROR PARSE at line 3 column 5-5\nNear Text: Q\n\tunknown argument type [Q]\n");
  override_file("BROKEN.IDS", "IDS V1.0\n1 A\n");
  EXPECT_EQ(output([&] { script::get_ids(game, "BROKEN"); }), "[BROKEN.IDS] parsed\n");
}

}  // namespace
}  // namespace kavix::game
