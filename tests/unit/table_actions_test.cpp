/*
 * Runs the table actions of an install against small text tables and compares the rewritten files,
 * the printed or logged lines and the variables that result. Tests write a table into the override
 * directory, pass an action to perform(), which hands it to perform_action() with a new Component,
 * and read the file back with table(). The fixture's game, tp2 data and list of allowed missing
 * tables are shared by the actions of one test, so a later step sees what an earlier one left
 * behind. AddKitTest builds on this with a set of kit tables and a filled-in KitSpec.
 */
#include "install/table_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "captured.h"
#include "dialogue/dc.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "frame/var.h"
#include "gamefiles.h"
#include "installdir.h"

namespace kavix::install {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;


// The lines of a text, without the file loader's own "[file] loaded" lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the newline and yields no extra item after a final one, so expected lists need
  // no trailing empty string. Blank lines inside the text are kept.
  for (std::string line; std::getline(in, line);)
    if (line.find("] loaded, ") == std::string::npos) out.push_back(line);
  return out;
}

// Words of 20 letters or more come back unchanged, with no space after them. The size test comes
// first because 20 - word.size() is unsigned and would wrap to a huge count for a longer word.
std::string pad(const std::string& word) { return word + std::string(word.size() < 20 ? 20 - word.size() : 0, ' '); }

// Tables live in the override directory of the current directory, which is also searched.
class TablesTest : public fixture::InstallDirTest {
 protected:
  void SetUp() override {
    InstallDirTest::SetUp();
    std::filesystem::create_directories(work / "override");
    std::filesystem::create_directories(work / "music");
    g.override_paths.push_back("override");
    g.dialog = {game::TlkEntry{1, "", 0, 0, "<NO TEXT>"}};
    game::index_dialog(g);
    // The table above holds one entry, number 0, so the first free string number is 1. The two
    // have to agree, or new strings would get numbers that do not follow the table.
    compiler.strings().set_next_string_number(1);
  }
  // A Component is built for each call, so state held in it does not carry over between two
  // perform() calls. A test that needs one component for several actions, such as
  // ItsAllowancesEndWithIt, builds its own.
  void perform(const Tp2Action& a) {
    Component c{installer, g, tp2, nullptr, false, allowed_missing};
    perform_action(c, a);
  }
  std::string table(const std::string& name) { return fixture::read_file(work / ("override/" + name)); }

  // Another name for the base fixture's directory, not a second directory.
  fixture::TempDir& work = dir;
  game::Game g{session};
  Tp2File tp2;
};

// Lines are split at \n and empty pieces are dropped, but a carriage return counts as content:
// "\r\n" on its own leaves the line "\r". Words are split at spaces and tabs, so a carriage return
// stays attached to the last word. SetColumn below shows the effect on a written table.
TEST_F(TablesTest, LinesAndWords) {
  EXPECT_EQ(table_lines("a\n\n\nb\r\n\r\nc"), (std::vector<std::string>{"a", "b\r", "\r", "c"}));
  EXPECT_EQ(table_lines("\n\n"), std::vector<std::string>{});
  EXPECT_EQ(table_words("  a\t\tb  c\r"), (std::vector<std::string>{"a", "b", "c\r"}));
  EXPECT_EQ(table_words(" \t "), std::vector<std::string>{});
}

TEST_F(TablesTest, AppendLineHandling) {
  // Runs of \n shrink to one, even at the start of the file, and a missing final newline is added
  // before the new text. In the second case the \r between the newlines keeps them apart, so the
  // blank line survives there.
  const std::pair<std::string, std::string> cases[] = {
      {"L1\n\nL2", "L1\nL2\nA B\n"},
      {"L1\r\n\r\nL2\r\n", "L1\r\n\r\nL2\r\nA B\n"},
      {"\n\nL1\n\n\n", "\nL1\nA B\n"},
      {"L1\n", "L1\nA B\n"},
  };
  for (const auto& c : cases) {
    work.write("override/X.2DA", c.first);
    std::string out = printed([&] { perform(AppendText{"X.2DA", "A B", {}}); });
    EXPECT_EQ(table("X.2DA"), c.second) << c.first;
    EXPECT_EQ(out, "Appending game text ...\nAppended text to [X.2DA]\n");
  }
}

TEST_F(TablesTest, AppendToMissingTable) {
  std::string out = printed_failing([&] { perform(AppendText{"x.2da", "A B", {}}); });
  EXPECT_THAT(out, HasSubstr("Resource [X] [2DA] not found")) << out;
  EXPECT_FALSE(std::filesystem::exists(work / "override/x.2da"));

  // The allowance is in capitals and the action names the table in small letters, yet it applies.
  // The missing table then counts as empty text, which gets its closing newline before the
  // addition; hence the leading "\n" in the result.
  allowed_missing = {"X.2DA"};
  printed([&] { perform(AppendText{"x.2da", "A B", {}}); });
  EXPECT_EQ(table("x.2da"), "\nA B\n");  // written under the name as given
}

TEST_F(TablesTest, AppendConditions) {
  struct Case {
    CopyCondition condition;
    bool appends;
    const char* log;  // null: no line
  };
  // Text is compared with case, so "foo" does not match FOO. The table "a FOO b\n" is 8 bytes long
  // with its newline, which is why size 8 passes and 7 fails. The log shortens the 13 characters
  // to be appended to the first ten and "...", and size conditions log nothing.
  const Case cases[] = {
      {IfContains{"FOO"}, true, "May append [0123456789...] to [KITLIST.2DA] because it DOES contain [FOO]"},
      {IfContains{"foo"}, false, "Not appending [0123456789...] to [KITLIST.2DA] because it does NOT contain [foo]"},
      {UnlessContains{"FOO"}, false, "Not appending [0123456789...] to [KITLIST.2DA] because it DOES contains [FOO]"},
      {UnlessContains{"BAR"}, true, "May append [0123456789...] to [KITLIST.2DA] because it does NOT contain [BAR]"},
      {IfSizeIs{8}, true, nullptr},
      {IfSizeIs{7}, false, nullptr},
      {IfSizeIs{-1}, false, nullptr},
  };
  for (const Case& c : cases) {
    // Written again for each case, since an append in an earlier round would change both the
    // contents and the size that the conditions look at.
    work.write("override/KITLIST.2DA", "a FOO b\n");
    std::string log = logged([&] { perform(AppendText{"KITLIST.2DA", "0123456789ABC", {c.condition}}); });
    EXPECT_EQ(table("KITLIST.2DA"), c.appends ? "a FOO b\n0123456789ABC\n" : "a FOO b\n") << log;
    // The opening line is printed even when a condition then stops the action, so it is expected
    // in each case.
    std::vector<std::string> expected = {"Appending game text ..."};
    if (c.log) expected.push_back(c.log);
    if (c.appends) expected.push_back("Appended text to [KITLIST.2DA]");
    EXPECT_EQ(lines_of(log), expected);
  }
  // The first failing condition ends the action: later ones are not looked at.
  work.write("override/KITLIST.2DA", "a FOO b\n");
  std::string log = logged([&] {
    perform(AppendText{"KITLIST.2DA", "x", {IfContains{"nope"}, UnlessContains{"BAR"}}});
  });
  // The second condition would hold and log a line naming BAR if it were evaluated, so the absence
  // of BAR shows that evaluation stopped at the first.
  EXPECT_THAT(log, Not(HasSubstr("BAR"))) << log;
}

TEST_F(TablesTest, AppendColumns) {
  // Blank lines are dropped before lines and values are paired, which leaves three lines for three
  // values. An empty value still adds the separating space, giving "b 2 ", and the last line gains
  // a newline it did not have.
  work.write("override/X.2DA", "a 1\nb 2\n\n\nc 3");
  std::string out = printed([&] { perform(AppendColumns{"X.2DA", {"x", "", "z"}, {}}); });
  EXPECT_EQ(table("X.2DA"), "a 1 x\nb 2 \nc 3 z\n");
  EXPECT_EQ(out, "Appending game text column-wise ...\nAppended text to [X.2DA] column-wise\n");

  // Three lines against two values is an error. The explanation is printed, the exception carries
  // a shorter message, and the table keeps its old contents because the counts are compared before
  // anything is written.
  work.write("override/X.2DA", "a\nb\nc\n");
  std::string failure;
  out = printed([&] {
    try {
      perform(AppendColumns{"X.2DA", {"a", "b"}, {}});
    } catch (const Failure& e) {
      failure = e.what();
    }
  });
  EXPECT_EQ(failure, "cannot append column-wise to X.2DA");
  EXPECT_EQ(out, "Appending game text column-wise ...\n"
                 "Cannot append column-wise because there are 3 lines in X.2DA but I was only given 2 things to append\n");
  EXPECT_EQ(table("X.2DA"), "a\nb\nc\n");

  // Unlike AppendText, which creates an allowed missing table, the column-wise action prints a
  // note and leaves the file absent, as there are no lines to extend.
  allowed_missing = {"GONE.2DA"};
  out = printed([&] { perform(AppendColumns{"GONE.2DA", {"a"}, {}}); });
  EXPECT_EQ(out, "Appending game text column-wise ...\n[GONE.2DA]: empty or does not exist\n");
  EXPECT_FALSE(std::filesystem::exists(work / "override/GONE.2DA"));

  std::string log = logged([&] { perform(AppendColumns{"X.2DA", {"1", "2", "3"}, {UnlessContains{"b"}}}); });
  EXPECT_EQ(lines_of(log), (std::vector<std::string>{"Appending game text column-wise ...",
                                                     "Not appending cols to [X.2DA] because it DOES contains [b]"}));
  // Conditions that hold log one line each, in the order given, before the append is reported. The
  // table still has its three plain lines here, because the failed condition above left it alone.
  log = logged([&] { perform(AppendColumns{"X.2DA", {"1", "2", "3"}, {IfContains{"b"}, UnlessContains{"q"}}}); });
  EXPECT_EQ(lines_of(log), (std::vector<std::string>{"Appending game text column-wise ...",
                                                     "May append cols to [X.2DA] because it DOES contain [b]",
                                                     "May append cols to [X.2DA] because it does NOT contain [q]",
                                                     "Appended text to [X.2DA] column-wise"}));
  EXPECT_EQ(table("X.2DA"), "a 1\nb 2\nc 3\n");
}

TEST_F(TablesTest, NextRowNumber) {
  // The result is one more than the number that opens a line, and later lines without a number are
  // passed over: "12 A" followed by "XX Y" gives 13. The digits may run straight into letters, so
  // "41x" counts as 41.
  const std::pair<std::string, int32_t> cases[] = {
      {"2DA V1.0\n0\nX Y\n12 A\n13 B", 14},
      {"2DA V1.0\n12 A\nXX Y\n", 13},
      {"H\n7\tX\n\n", 8},
      {"H\n0 a\n99", 100},
      {"H\n41x y\n", 42},
  };
  for (const auto& c : cases) {
    work.write("override/T.2DA", c.first);
    EXPECT_EQ(next_row_number(in_game(g), "t.2da"), c.second) << c.first;
  }
  // Three ways to have no usable number: it stands on the first line, which is not considered; a
  // space comes before it; or it does not fit the int32_t result.
  for (const std::string bad : {"12 A\nXX Y\n", "H\n 5 X\n", "H\n99999999999 x\n"}) {
    work.write("override/T.2DA", bad);
    std::string out = printed_failing([&] { next_row_number(in_game(g), "T.2DA"); });
    EXPECT_EQ(out, "ERROR: cannot find line numbers in T.2DA\n") << bad;
  }
  std::string out = printed_failing([&] { next_row_number(in_game(g), "NONE.2DA"); });
  EXPECT_THAT(out, HasSubstr("ERROR: cannot find line numbers in NONE.2DA\n")) << out;
}

TEST_F(TablesTest, ColumnCount) {
  // The count is the number of words on the sixth non-blank line, less one for the row name: "r3 1
  // 2 3 4 5" has six words and gives 5. A table with five lines has no such line and fails, as the
  // second half shows.
  work.write("override/W.2DA", "2DA V1.0\n\n0\nA B C\nr1 1 2 3\nr2 1 2 3\nr3 1 2 3 4 5\n");
  EXPECT_EQ(column_count(in_game(g), "W.2DA"), 5);  // the blank line is no line: the sixth is r3
  work.write("override/W.2DA", "1\n2\n3\n4\n5\n");
  EXPECT_EQ(printed_failing([&] { column_count(in_game(g), "W.2DA"); }), "ERROR: cannot find col numbers in W.2DA\n");
}

TEST_F(TablesTest, SetColumn) {
  // Column 2 counts from zero, so "c" is replaced and "d" stays. Rows too short for that column
  // get the value at their end. Words are padded to 20 characters, the carriage return of "y\r"
  // being counted as one of them, and a word of 23 letters runs straight into the next.
  work.write("override/S.2DA", "a b c d\n\nx\ty\r\nlongerthantwentyletters q z\n");
  std::string out = printed([&] { perform(SetColumn{"S.2DA", {"1", "2", "3"}, 2}); });
  EXPECT_EQ(table("S.2DA"), pad("a") + pad("b") + pad("1") + pad("d") + "\n" + pad("x") + pad("y\r") + pad("2") + "\n" +
                                "longerthantwentyletters" + pad("q") + pad("3") + "\n");
  EXPECT_EQ(out, "Setting game text column-wise ...\nSet text in [S.2DA] column-wise\n");

  // Column 4 of a one-word row: the value becomes the second word, with no empty columns filled in
  // between.
  work.write("override/S.2DA", "a\n");
  printed([&] { perform(SetColumn{"S.2DA", {"v"}, 4}); });
  EXPECT_EQ(table("S.2DA"), pad("a") + pad("v") + "\n");

  // Too many values fail just as too few do, and the message keeps its fixed wording.
  out = printed_failing([&] { perform(SetColumn{"S.2DA", {"1", "2"}, 0}); });
  EXPECT_EQ(out, "Setting game text column-wise ...\n"
                 "Cannot set column-wise because there are 1 lines in S.2DA but I was only given 2 things to append\n");
}

TEST_F(TablesTest, AddMusic) {
  // The last song row is 20, so the new one gets 21, and the same number is stored in the variable
  // named after the song. The file is copied to the music directory under its base name, which is
  // also what the row lists.
  work.write("override/SONGLIST.2DA", "2DA V1.0\nX\n19 OLD old.mus\n20 LAST last.mus\n");
  work.write("mymod/song.mus", "MUSIC");
  std::string out = printed([&] { perform(AddMusic{"mysong", "mymod/song.mus"}); });
  EXPECT_EQ(table("SONGLIST.2DA"), "2DA V1.0\nX\n19 OLD old.mus\n20 LAST last.mus\n21 mysong song.mus\n");
  EXPECT_EQ(fixture::read_file(work / "music/song.mus"), "MUSIC");
  EXPECT_EQ(variables.substitute("%mysong%"), "21");
  EXPECT_EQ(lines_of(out).front(), "Adding mysong Music ...");
  EXPECT_EQ(lines_of(out).back(), "Added mysong Music");

  // Without a song list there is no row number, so the action fails before the variable is set. An
  // unset variable is left in the text as written, percent signs included.
  std::filesystem::remove(work / "override/SONGLIST.2DA");
  EXPECT_THAT(printed_failing([&] { perform(AddMusic{"other", "mymod/song.mus"}); }),
              HasSubstr("ERROR: cannot find line numbers in SONGLIST.2DA\n"));
  EXPECT_EQ(variables.substitute("%other%"), "%other%");
}

// A small set of kit tables.
class AddKitTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    for (const char* t : {"CLASWEAP", "ABCLASRQ", "ABDCDSRQ", "ABDCSCRQ", "ALIGNMNT", "ABCLSMOD", "DUALCLAS"})
      work.write(std::string("override/") + t + ".2DA", std::string(t) + "\n");
    // Row 1 makes the new kit number 2. BLADESINGER begins with the new kit's name, so a search
    // for BLADE as a mere prefix would wrongly take the kit as present.
    work.write("override/KITLIST.2DA", "2DA V1.0\n0\n  ROWNAME LOWER\n1  BLADESINGER 1 2 3 ABIL 4 0x4000\n");
    work.write("override/WEAPPROF.2DA", "2DA V1.0\n0\n   A B C\nR1 1 2 3\nR2 4 5 6\nR3 7 8 9\n");
    work.write("override/25STWEAP.2DA", "2DA V1.0\n0\nX A B C\nR1 1 2 3\n");
    work.write("override/EXTRA.2DA", "2DA V1.0\n0\n5 X\n");
    work.write("mymod/myabil.spl", "ABILITY");
    kit.name = "BLADE";
    kit.clasweap_line = "BLADE clasweap";
    // Four values for a table of six lines: they go to the heading line and the three rows, while
    // the first two lines receive empty values.
    kit.weapprof_values = {"w1", "w2", "w3", "w4"};
    kit.abclasrq_line = "BLADE abclasrq";
    kit.abclsmod_line = "BLADE abclsmod";
    kit.abdcdsrq_line = "BLADE abdcdsrq";
    kit.abdcscrq_line = "BLADE abdcscrq";
    kit.dualclas_line = "BLADE dualclas";
    kit.alignmnt_line = "BLADE alignmnt";
    kit.ability_file = "mymod/myabil.spl";
    kit.extra_tables = " EXTRA ";
    // Plain string numbers need no translation and appear unchanged as 7 8 9 in the KITLIST row.
    kit.lower = dialogue::TlkIndex{7};
    kit.mixed = dialogue::TlkIndex{8};
    kit.help = dialogue::TlkIndex{9};
    kit.kitlist_tail = "0x4001 3";
    kit.weapon_values = {"s1"};
    kit.abbreviation = "Bl";
  }
  KitSpec kit;
};

// The tables the kit may find missing are allowed to its own actions only, not to the
// component's next one.
TEST_F(AddKitTest, ItsAllowancesEndWithIt) {
  std::filesystem::remove(work / "override/LUABBR.2DA");
  Component c{installer, g, tp2, nullptr, false, {}};
  printed([&] { perform_action(c, AddKit{kit}); });
  EXPECT_EQ(table("LUABBR.2DA"), "\nBLADE     Bl\n");
  // The kit action created this table, so it is deleted to make it missing once more for the plain
  // append, which runs in the same component.
  std::filesystem::remove(work / "override/LUABBR.2DA");
  printed_failing([&] { perform_action(c, AppendText{"LUABBR.2DA", "x", {}}); });
  EXPECT_FALSE(std::filesystem::exists(work / "override/LUABBR.2DA"));
}

TEST_F(AddKitTest, ActionsInOrder) {
  allowed_missing = {"KEEP.2DA"};
  tp2.allow_missing = {"MINE.2DA"};
  std::filesystem::remove(work / "override/LUABBR.2DA");
  std::string out = printed([&] { perform(AddKit{kit}); });
  std::vector<std::string> done;
  // rfind(prefix, 0) == 0 tests whether the line starts with the prefix. "Add" also lets through
  // "Adding" and "Added", so the list below is framed by the kit's first and last lines.
  for (const std::string& line : lines_of(out))
    if (line.rfind("Append", 0) == 0 || line.rfind("Set", 0) == 0 || line.rfind("Copying", 0) == 0 ||
        line.rfind("Add", 0) == 0)
      done.push_back(line);
  EXPECT_EQ(done, (std::vector<std::string>{"Adding BLADE Kit ...",
                                            "Appending game text ...", "Appended text to [CLASWEAP.2DA]",
                                            "Appending game text column-wise ...",
                                            "Appended text to [WEAPPROF.2DA] column-wise",
                                            "Appending game text ...", "Appended text to [ABCLASRQ.2DA]",
                                            "Appending game text ...", "Appended text to [ABDCDSRQ.2DA]",
                                            "Appending game text ...", "Appended text to [ABDCSCRQ.2DA]",
                                            "Appending game text ...", "Appended text to [ALIGNMNT.2DA]",
                                            "Copying 1 file(s) ...",
                                            "Appending game text ...", "Appended text to [KITLIST.2DA]",
                                            "Appending game text ...", "Appended text to [LUABBR.2DA]",
                                            "Setting game text column-wise ...",
                                            "Set text in [25STWEAP.2DA] column-wise",
                                            "Appending game text ...", "Appended text to [ABCLSMOD.2DA]",
                                            "Appending game text ...", "Appended text to [DUALCLAS.2DA]",
                                            "Appending game text ...", "Appended text to [EXTRA.2DA]",
                                            "Added BLADE Kit"}));
  // The new row holds the kit number 2, the name, the three string numbers, the ability's base
  // name in capitals, 3, and then kitlist_tail. That 3 equals the WEAPPROF column count before w1
  // to w4 are added, where "R3 7 8 9" has three values.
  EXPECT_EQ(table("KITLIST.2DA"),
            "2DA V1.0\n0\n  ROWNAME LOWER\n1  BLADESINGER 1 2 3 ABIL 4 0x4000\n2  BLADE 7 8 9 MYABIL 3 0x4001 3\n");
  EXPECT_EQ(table("WEAPPROF.2DA"), "2DA V1.0 \n0 \n   A B C w1\nR1 1 2 3 w2\nR2 4 5 6 w3\nR3 7 8 9 w4\n");
  // The first two lines get an empty word, the heading line the kit name and R1 the single weapon
  // value. The short first lines show again that a value goes to the end of a row that lacks the
  // column.
  EXPECT_EQ(table("25STWEAP.2DA"), pad("2DA") + pad("V1.0") + pad("") + "\n" + pad("0") + pad("") + "\n" + pad("X") +
                                       pad("A") + pad("B") + pad("C") + pad("BLADE") + "\n" + pad("R1") + pad("1") +
                                       pad("2") + pad("3") + pad("s1") + "\n");
  EXPECT_EQ(table("LUABBR.2DA"), "\nBLADE     Bl\n");
  // Row 5 is the last one, so the new row is 6, and it refers to the kit by its number 2.
  EXPECT_EQ(table("EXTRA.2DA"), "2DA V1.0\n0\n5 X\n6  2\n");
  EXPECT_EQ(table("CLASWEAP.2DA"), "CLASWEAP\nBLADE clasweap\n");
  EXPECT_EQ(table("DUALCLAS.2DA"), "DUALCLAS\nBLADE dualclas\n");
  EXPECT_EQ(table("MYABIL.SPL"), "ABILITY");
  EXPECT_EQ(variables.substitute("%BLADE%"), "2");

  // Now listed: a second time changes nothing.
  const std::string before = table("KITLIST.2DA");
  out = printed([&] { perform(AddKit{kit}); });
  // The whole output is compared, so no further action ran after the message. A kit already
  // present is reported without an exception, unlike the failures in the other tests.
  EXPECT_EQ(out, "Adding BLADE Kit ...\n\n\nERROR: Kit [BLADE] already present! Skipping!\n\n");
  EXPECT_EQ(table("KITLIST.2DA"), before);
  EXPECT_EQ(table("CLASWEAP.2DA"), "CLASWEAP\nBLADE clasweap\n");
}

TEST_F(AddKitTest, ExistingKitIsAWholeEntryInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"1  BLADESINGER 1 2 3", false}, {"1  blade 1 2 3", true},     {"1  XBLADE 1", false},
      {"1  Blade\r\n", true},          {"BLADE", true},              {"1  BLAD 1", false},
  };
  for (const auto& c : cases) {
    // Both spellings of the name are written. Where the file system ignores case they are one file
    // and the second contents remain, so the entry under test is in both.
    work.write("override/kitlist.2da", std::string("2DA V1.0\n0\n") + c.first + "\n");
    work.write("override/KITLIST.2DA", std::string("2DA V1.0\n0\n") + c.first + "\n1 x\n");
    std::string out = printed([&] { perform(AddKit{kit}); });
    EXPECT_EQ(out.find("already present") != std::string::npos, c.second) << c.first << out;
    EXPECT_EQ(out.find("Added BLADE Kit") != std::string::npos, !c.second) << c.first;
  }
  // Pattern characters of a kit name are plain letters.
  kit.name = "BL.DE";
  // Read as a pattern, BL.DE would match BLADE in this row.
  work.write("override/kitlist.2da", "1  BLADE 1\n");
  std::string out = printed([&] {
    try {
      // Whether the action goes through does not matter here, so a Failure is swallowed and just
      // the absence of the message is checked.
      perform(AddKit{kit});
    } catch (const Failure&) {
    }
  });
  EXPECT_THAT(out, Not(HasSubstr("already present"))) << out;
}

TEST_F(AddKitTest, UnresolvedStringFailsBeforeAnyChange) {
  // CLASWEAP is the first table a kit changes, as ActionsInOrder shows, so finding it untouched
  // proves that the strings are resolved before the first append.
  kit.mixed = dialogue::TransString{4242};
  const std::string before = table("KITLIST.2DA");
  std::string failure;
  std::string out = printed([&] {
    try {
      perform(AddKit{kit});
    } catch (const Failure& e) {
      failure = e.what();
    }
  });
  EXPECT_EQ(failure, "cannot resolve KIT mixed string: no translation provided for @4242");
  EXPECT_THAT(out, HasSubstr("ERROR: cannot resolve KIT mixed string\n")) << out;
  EXPECT_EQ(table("KITLIST.2DA"), before);
  EXPECT_EQ(table("CLASWEAP.2DA"), "CLASWEAP\n");
}

}  // namespace
}  // namespace kavix::install
