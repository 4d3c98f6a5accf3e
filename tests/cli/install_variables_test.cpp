// A mod's variables in its actions and patches: the names of the pair a COPY is at, %name%
// substituted when an action runs, EVALUATE_BUFFER, and the copies that BUT_ONLY_IF_IT_CHANGES
// and IF_EXISTS leave out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "dlgfiles.h"
#include "installgame.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// ADD_MUSIC sets its name to the song's row: here "kav" is 2.
const char kSongList[] = "2DA V1.0\n0\n  RESREF\n0 OLD old.mus\n1 OTHER other.mus\n";
// This is a component of its own, so it takes number 0 and the components written after it start
// at 1. It has to come before whatever uses %kav%, since the variable is set when ADD_MUSIC runs.
const char kSetKav[] = "BEGIN ~set~ ADD_MUSIC ~kav~ ~mymod/kav.mus~\n";

// Holds what ADD_MUSIC needs to succeed: the song table, the song to copy and the folder it goes
// to. The table ends at row 1, so the first song added gets row 2.
struct VariablesGame : InstallGame {
  VariablesGame() {
    dir.write("override/SONGLIST.2DA", kSongList);
    dir.write("mymod/kav.mus", "music");
    fs::create_directories(dir / "music");
  }
};

TEST(InstallVariables, EachPairOfACopyIsNamedByTheSourceAndDestVariables) {
  // All ten variables in one text: bars part the fields and > parts source from destination. An
  // empty field shows as nothing between its separators, so a file without an extension gives
  // "noext|>" and a source with no directory gives "sword.itm||sword.itm".
  const std::string names =
      "%SOURCE_FILESPEC%|%SOURCE_DIRECTORY%|%SOURCE_FILE%|%SOURCE_RES%|%SOURCE_EXT%>"
      "%DEST_FILESPEC%|%DEST_DIRECTORY%|%DEST_FILE%|%DEST_RES%|%DEST_EXT%";
  // The copy is the action's text without its patches, written is the file to read back, and names
  // is what the start of that file must then be.
  struct Case {
    const char* copy;
    const char* written;
    const char* names;
  };
  // The extension starts at the last dot, so x.y.z has the resource name x.y and the extension z.
  // A destination that is a folder takes the source's file name. COPY_EXISTING keeps the spelling
  // the mod wrote, while the REGEXP form, whose pattern is no file name, shows the game's own
  // upper-case spelling.
  const Case cases[] = {
      {"COPY ~mymod/a.itm~ ~override~", "override/a.itm", "mymod/a.itm|mymod|a.itm|a|itm>override/a.itm|override|a.itm|a|itm"},
      {"COPY ~mymod/a.itm~ ~override/new.spl~", "override/new.spl",
       "mymod/a.itm|mymod|a.itm|a|itm>override/new.spl|override|new.spl|new|spl"},
      {"COPY ~mymod/deep/noext~ ~override/x.y.z~", "override/x.y.z",
       "mymod/deep/noext|mymod/deep|noext|noext|>override/x.y.z|override|x.y.z|x.y|z"},
      {"COPY ~mymod/dir~ ~override~", "override/c.itm",
       "mymod/dir/c.itm|mymod/dir|c.itm|c|itm>override/c.itm|override|c.itm|c|itm"},
      // Each pair has its own names.
      {"COPY ~mymod/a.itm~ ~override/one.itm~ ~mymod/dir/c.itm~ ~override/two.itm~", "override/two.itm",
       "mymod/dir/c.itm|mymod/dir|c.itm|c|itm>override/two.itm|override|two.itm|two|itm"},
      {"COPY_EXISTING ~sword.itm~ ~override~", "override/sword.itm",
       "sword.itm||sword.itm|sword|itm>override/sword.itm|override|sword.itm|sword|itm"},
      {"COPY_EXISTING ~SWORD.ITM~ ~override/blade.itm~", "override/blade.itm",
       "SWORD.ITM||SWORD.ITM|SWORD|ITM>override/blade.itm|override|blade.itm|blade|itm"},
      {"COPY_EXISTING_REGEXP ~SWO.*~ ~override~", "override/SWORD.ITM",
       "SWORD.ITM||SWORD.ITM|SWORD|ITM>override/SWORD.ITM|override|SWORD.ITM|SWORD|ITM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    // A new game for each case, so that no installed component or file from the case before can
    // affect the result.
    InstallGame game;
    game.dir.write("mymod/deep/noext", item(3));
    game.dir.write("mymod/dir/c.itm", item(4));
    // The patch follows the whole list of pairs and runs on each pair's file. With two pairs,
    // override/two.itm must therefore show the names of the second pair, not those of the first.
    game.dir.write("M.TP2", std::string("BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~c~\n") + c.copy +
                                " REPLACE_TEXTUALLY ~ITM V1~ ~" + names + "~\n");
    RunResult r = game.kavix({"M.TP2", "--yes"});
    ASSERT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [c]")) << r.out;
    const std::string written = game.file(c.written);
    // The patch replaces just the start of the item's signature, and the two spaces that follow it
    // mark where the names end. None of the expected names holds two spaces in a row, so the cut
    // cannot fall inside them.
    EXPECT_EQ(written.substr(0, written.find("  ")), c.names);
  }
}

TEST(InstallVariables, TheBackslashesOfAPathAreNoEscapesInItsVariables) {
  InstallGame game;
  // The folder starts with a digit and the file with an n on purpose: in the path
  // mymod\1deep\names.txt, \1 could be taken for a group reference and \n for a line break if the
  // value were treated as replacement text.
  game.dir.write("mymod/1deep/names.txt", "%SOURCE_FILESPEC% %SOURCE_DIRECTORY% %SOURCE_FILE%");
  game.dir.write("M.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~c~ COPY ~mymod\\1deep\\names.txt~ ~override~ EVAL\n");
  RunResult r = game.kavix({"M.TP2", "--yes"});
  ASSERT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [c]")) << r.out;
  // A backslash parts directory from file just as a slash does, and the values keep the
  // backslashes as the mod wrote them.
  EXPECT_EQ(game.file("override/names.txt"), "mymod\\1deep\\names.txt mymod\\1deep names.txt");
}

// Every text argument of the actions, with a variable set ("kav") and one that is not.
TEST(InstallVariables, ActionsSubstituteTheirTextsWhenTheyRun) {
  // The input files are named for the value 2, so an action finds its input only when %kav% was
  // substituted: ~mymod/%kav%.txt~ has to become mymod/2.txt. A variable that is not set stays as
  // written, percent signs included.
  VariablesGame game;
  game.dir.write("mymod/2.txt", "two");
  // Holds both the value and the literal %kav%, so that a patch searching for ~%kav%~ shows which
  // one it matched.
  game.dir.write("mymod/find.txt", "a 2 b %kav% c");
  game.dir.write("mymod/%unset%.txt", "as written");
  game.dir.write("override/T2.2DA", "has 2\n");
  game.dir.write("override/C2.2DA", "R1\nR2\n");
  game.dir.write("override/S2.BCS", kGameScript);
  game.dir.write("mymod/s2.bcs", kModScript);
  game.dir.write("mymod/d2.d",
                 "BEGIN ~D2~ IF ~~ THEN BEGIN a SAY @1 IF ~~ THEN EXIT END IF ~~ THEN BEGIN b SAY @2 IF ~~ THEN EXIT END\n");
  // This translation has @1 but not @2. The second state's text can then come only from the
  // AUTO_TRA folder, whose name holds the variable too.
  game.dir.write("mymod/t2.tra", "@1 = ~from the translation~\n");
  game.dir.write("mymod/auto2/d2.TRA", "@2 = ~from the automatic translation~\n");
  game.dir.write("mymod/english/setup.tra", "@1 = ~Translated %kav%~\n");
  game.dir.write("mymod/cond.txt", "has cond");
  game.dir.write("mymod/2.mus", "second song");
  game.dir.write("mymod/old2.bcs", "SC\nCR\nOLD\nCR\nSC\n");
  game.dir.write("mymod/new2.bcs", "SC\nNEW\nSC\n");
  game.dir.write("mymod/script.bcs", "SC\nCR\nOLD\nCR\nSC\n");
  // One component for each kind of action, so that the two meant to fail, forbid and fail, are
  // rolled back alone and the rest are still installed. The set component stays first because all
  // the others depend on its variable.
  game.dir.write("M.TP2",
                 std::string("BACKUP ~mymod/backup~ AUTHOR ~me~ AUTO_TRA ~mymod/auto%kav%~\n"
                             "LANGUAGE ~English~ ~english~ ~mymod/english/setup.tra~\n") +
                     kSetKav +
                     "BEGIN ~print~ PRINT ~[%kav%] [%unset%]~ PRINT @1\n"
                     "BEGIN ~copy~ COPY ~mymod/%kav%.txt~ ~override/%kav%.out~ ~mymod/%unset%.txt~ ~override~\n"
                     "  COPY ~mymod/cond.txt~ ~override/cond.txt~ IF ~has %SOURCE_RES%~\n"
                     "BEGIN ~mkdir~ MKDIR ~mymod/d%kav%~ ~mymod/d%unset%~\n"
                     "BEGIN ~require~ REQUIRE_FILE ~mymod/%kav%.txt~ ~needed~\n"
                     "BEGIN ~forbid~ FORBID_FILE ~mymod/%kav%.txt~ ~Forbidden %kav%~\n"
                     "BEGIN ~append~ APPEND ~T%kav%.2DA~ ~row %kav% %unset%~ IF ~has %kav%~\n"
                     "BEGIN ~cols~ APPEND_COL ~C%kav%.2DA~ ~%kav% %unset%~ IF ~R%kav%~\n"
                     "BEGIN ~extend~ EXTEND_TOP ~S%kav%.BCS~ ~mymod/s%kav%.bcs~\n"
                     "BEGIN ~compile~ COMPILE ~mymod/d%kav%.d~ USING ~mymod/t%kav%.tra~\n"
                     "BEGIN ~string~ STRING_SET ~Hello~ ~Hi %kav%~\n"
                     "BEGIN ~music~ ADD_MUSIC ~m%kav%~ ~mymod/%kav%.mus~\n"
                     "BEGIN ~patches~ COPY ~mymod/a.itm~ ~override/said.itm~ SAY NAME1 ~Said %kav%~\n"
                     "  COPY ~mymod/a.itm~ ~override/rt.itm~ REPLACE_TEXTUALLY ~ITM V1~ ~<%kav%|%unset%>~\n"
                     "  COPY ~mymod/find.txt~ ~override/find.txt~ REPLACE_TEXTUALLY ~%kav%~ ~<\\0>~\n"
                     "  COPY ~mymod/script.bcs~ ~override/script.bcs~ REPLACE_BCS_BLOCK ~mymod/old%kav%.bcs~ ~mymod/new%kav%.bcs~\n"
                     "BEGIN ~replace~ COPY ~mymod/find.txt~ ~override/replaced.txt~ REPLACE ~%kav%~ ~Replaced %kav%~\n"
                     "BEGIN ~exit~ AT_EXIT ~echo exit %kav%~ AT_INTERACTIVE_EXIT ~echo asked %kav%~\n"
                     "BEGIN ~uninstall~ UNINSTALL ~other%kav%.tp2~ ~0~\n"
                     "BEGIN ~fail~ FAIL ~failed at %kav%~\n");
  RunResult r = game.kavix({"M.TP2", "--yes", "--tlkout", "dialog.tlk", "--log", "install.log"});
  const std::string log = read_text(game.dir / "install.log");
  // The components forbid and fail are left out of this list, as their failures are checked
  // further down.
  for (const char* c : {"set", "print", "copy", "mkdir", "require", "append", "cols", "extend", "compile", "string",
                        "music", "patches", "replace", "exit", "uninstall"})
    EXPECT_THAT(r.out, HasSubstr(std::string("SUCCESSFULLY INSTALLED [") + c + "]")) << c << "\n" << r.out;
  // The last line comes from PRINT @1: the translation is looked up first and the variable inside
  // its text is substituted after that.
  EXPECT_THAT(r.out, HasSubstr("\n[2] [%unset%]\n\nTranslated 2\n"));
  EXPECT_EQ(game.file("override/2.out"), "two");
  EXPECT_EQ(game.file("override/%unset%.txt"), "as written");
  // The condition has the pair's own name in it: for cond.txt, ~has %SOURCE_RES%~ becomes "has
  // cond", which is what the file says, so the copy is made.
  EXPECT_EQ(game.file("override/cond.txt"), "has cond");
  EXPECT_TRUE(fs::is_directory(game.dir / "mymod/d2"));
  EXPECT_TRUE(fs::is_directory(game.dir / "mymod/d%unset%"));
  // The file must be found under its substituted name for FORBID_FILE to fail; the 3 bytes are the
  // text "two".
  expect_in_order(r.out, {"Installing [forbid]", "[mymod/2.txt] found: 3 bytes\n\nForbidden 2\n",
                          "ERROR Installing [forbid]"});
  EXPECT_EQ(game.file("override/T2.2DA"), "has 2\nrow 2 %unset%\n");
  // The column's text is split at spaces and dealt out one value to a row, so R1 gets 2 and R2
  // gets the unset variable as written.
  EXPECT_EQ(game.file("override/C2.2DA"), "R1 2\nR2 %unset%\n");
  EXPECT_EQ(game.file("override/S2.BCS").rfind("SC\nCR\nCO\nCO\nRS\n", 0), 0u);  // the mod's block first
  const std::vector<fx::TlkEntry> tlk = fx::read_tlk(game.file("dialog.tlk"));
  const fx::Dlg dlg = fx::read_dlg(game.file("override/D2.DLG"));
  ASSERT_EQ(dlg.states.size(), 2u);
  // The string numbers are checked against the table before they are used as indexes, so a wrong
  // number ends the test instead of reading past the end of the vector.
  ASSERT_LT(dlg.states[0].say, tlk.size());
  ASSERT_LT(dlg.states[1].say, tlk.size());
  EXPECT_EQ(tlk[dlg.states[0].say].text, "from the translation");
  EXPECT_EQ(tlk[dlg.states[1].say].text, "from the automatic translation");
  // The index here is a string number that happens to equal the variable's value; the 2 in the
  // text is what was substituted.
  EXPECT_EQ(tlk[2].text, "Hi 2");
  // The set component already took row 2, so this song gets row 3. The row's name and its file
  // name were both substituted.
  EXPECT_THAT(game.file("override/SONGLIST.2DA"), HasSubstr("\n3 m2 2.mus\n"));
  EXPECT_EQ(game.file("music/2.mus"), "second song");
  const std::string rt = game.file("override/rt.itm");
  EXPECT_EQ(rt.substr(0, rt.find("  ")), "<2|%unset%>");
  const std::string said = game.file("override/said.itm");
  ASSERT_GE(said.size(), 12u);
  // SAY stores a string number in the four bytes from offset 8, hence the size check for 12. Only
  // the lowest byte is read, which is enough while the number is below 256. The cast keeps a byte
  // of 0x80 or more from turning negative.
  const uint32_t name = static_cast<unsigned char>(said[8]);
  ASSERT_LT(name, tlk.size());
  EXPECT_EQ(tlk[name].text, "Said 2");
  EXPECT_EQ(game.file("override/script.bcs"), "SC\nNEW\nSC\n");
  // The search text became 2, and \0 in the replacement stands for the text matched, giving <2>.
  // The %kav% in the file's own content stays, because this copy has no EVALUATE_BUFFER.
  EXPECT_EQ(game.file("override/find.txt"), "a <2> b %kav% c");
  const std::string replaced = game.file("override/replaced.txt");
  ASSERT_EQ(replaced.rfind("a ", 0), 0u) << replaced;
  // REPLACE puts a string number where the match was, and that number is not known beforehand, so
  // it is read from the file: substr(2) skips "a " and stoul stops at the next space.
  const size_t n = std::stoul(replaced.substr(2));
  ASSERT_LT(n, tlk.size());
  EXPECT_EQ(tlk[n].text, "Replaced 2");
  // Rebuilding the whole line around the number shows that nothing else in the file was changed.
  EXPECT_EQ(replaced, "a " + std::to_string(n) + " b %kav% c");
  EXPECT_THAT(log, HasSubstr("Executing: [echo exit 2]\n"));
  EXPECT_THAT(log, HasSubstr("Executing: [echo asked 2]\n"));
  // Taking out a component that is not installed is no failure, which is why the uninstall
  // component counts as installed above.
  EXPECT_THAT(log, HasSubstr("other2.tp2 component #0 not present, good.\n"));
  EXPECT_THAT(r.out, HasSubstr("FAILURE:\nfailed at 2\n"));
}

// An uninstall command is substituted when it runs: here with the variable another mod set
// in the same run before it took the component out.
TEST(InstallVariables, UninstallCommandsSubstituteWhenTheyRun) {
  VariablesGame game;
  // No variable is set in this first run. Had the command been substituted at install time, its
  // output file would be named with the literal %kav% and not with the 2 that the second run
  // supplies.
  game.dir.write("A.TP2", "BACKUP ~mymod/backup~ AUTHOR ~a~ BEGIN ~A~ AT_UNINSTALL ~echo out> mymod/out%kav%.txt~\n");
  ASSERT_EQ(game.kavix({"A.TP2", "--yes"}).code, 0);
  // B gets a backup folder of its own, since both mods have a component 0 and would otherwise
  // share mymod/backup/0.
  fs::create_directories(game.dir / "mymod/backup-b");
  game.dir.write("B.TP2", std::string("BACKUP ~mymod/backup-b~ AUTHOR ~b~\n") + kSetKav +
                              "BEGIN ~B~ UNINSTALL ~A.TP2~ ~0~\n");
  RunResult r = game.kavix({"B.TP2", "--yes"});
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [B]")) << r.out;
  // A missing file is compared as "(none)", so that the failure message shows the run's output.
  EXPECT_EQ(game.exists("mymod/out2.txt") ? read_text(game.dir / "mymod/out2.txt") : "(none)", "out\n") << r.out;
}

TEST(InstallVariables, EvaluateBufferSubstitutesThroughoutTheFile) {
  struct Case {
    const char* text;
    const char* patches;
    const char* result;
  };
  // The lone percent sign after 100 must not pair up with the one that opens the next variable:
  // "100%\nROW %kav%%kav%" has to give "100%\nROW 22". In the two XkavX cases the first patch
  // makes %kav%, which EVAL turns into 2 only when it comes afterwards.
  const Case cases[] = {
      {"2DA V1.0\n%kav% %unset% 100%\nROW %kav%%kav%\n", "EVALUATE_BUFFER", "2DA V1.0\n2 %unset% 100%\nROW 22\n"},
      {"%DEST_RES% of %SOURCE_FILE%", "EVAL", "t1 of t1.2da"},  // the pair's own names
      // At its place among the patches: it sees what the patches before it made, not what those after it make.
      {"XkavX", "REPLACE_TEXTUALLY ~X~ ~%~ EVAL", "2"},
      {"XkavX", "EVAL REPLACE_TEXTUALLY ~X~ ~%~", "%kav%"},
      {"no variable here: 50%", "EVAL", "no variable here: 50%"},
  };
  VariablesGame game;
  std::string tp2 = std::string("BACKUP ~mymod/backup~ AUTHOR ~me~\n") + kSetKav;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Files and components are named by the case's place in the table. The second case expects "t1
    // of t1.2da", so moving it means changing its expected text.
    const std::string t = "t" + std::to_string(i);
    game.dir.write("mymod/" + t + ".2da", cases[i].text);
    tp2 += "BEGIN ~" + t + "~ COPY ~mymod/" + t + ".2da~ ~override~ " + cases[i].patches + "\n";
  }
  game.dir.write("M.TP2", tp2);
  RunResult r = game.kavix({"M.TP2", "--yes"});
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(game.file("override/t" + std::to_string(i) + ".2da"), cases[i].result) << cases[i].patches << "\n" << r.out;
}

// COMPILE EVALUATE_BUFFER substitutes each D file's text before it is parsed, also inside
// ~text~ strings and names; without it only a whole %name% string stands for a variable.
TEST(InstallVariables, CompileEvaluateBufferSubstitutesTheDText) {
  VariablesGame game;
  // The same D file is compiled by both the plain and the evaluated component. The variable is in
  // the dialogue's name as well, so the two results are separate files and can be compared after
  // one run.
  game.dir.write("mymod/x.d", "BEGIN ~X%kav%~ IF ~~ THEN BEGIN a SAY ~line %kav%~ IF ~~ THEN EXIT END\n");
  game.dir.write("M.TP2", std::string("BACKUP ~mymod/backup~ AUTHOR ~me~\n") + kSetKav +
                              "BEGIN ~plain~ COMPILE ~mymod/x.d~\n"
                              "BEGIN ~evaluated~ COMPILE EVALUATE_BUFFER ~mymod/x.d~\n"
                              "BEGIN ~missing~ COMPILE EVAL ~mymod/none.d~\n");
  RunResult r = game.kavix({"M.TP2", "--yes", "--tlkout", "dialog.tlk"});
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [evaluated]")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("ERROR: parsing [mymod/none.d]: cannot open [mymod/none.d]")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("ERROR Installing [missing]")) << r.out;
  const std::vector<fx::TlkEntry> tlk = fx::read_tlk(game.file("dialog.tlk"));
  // Gives "-" unless the dialogue has exactly one state with a string number inside the table, so
  // a wrong dialogue fails the comparison and the table is never indexed out of range.
  auto said = [&](const std::string& dialogue) {
    const fx::Dlg dlg = fx::read_dlg(game.file("override/" + dialogue + ".DLG"));
    return dlg.states.size() == 1 && dlg.states[0].say < tlk.size() ? tlk[dlg.states[0].say].text : std::string("-");
  };
  EXPECT_EQ(said("X%KAV%"), "line %kav%");  // the names of dialogues are upper-cased
  EXPECT_EQ(said("X2"), "line 2");
}

// A file whose bytes the patches leave as they were is neither backed up nor written.
TEST(InstallVariables, ButOnlyIfItChangesWritesChangedFilesOnly) {
  InstallGame game;
  // The test relies on item() having 100 at 0x34 already: writing 100 there leaves the bytes as
  // they were, while writing 250 to OTHER.ITM changes them.
  game.dir.write("override/SAME.ITM", item(5));
  game.dir.write("override/OTHER.ITM", item(6));
  // The time is set back a day so that rewriting the file, even with the same bytes, would show in
  // its modification time.
  const auto old_time = fs::last_write_time(game.dir / "override/SAME.ITM") - std::chrono::hours(24);
  fs::last_write_time(game.dir / "override/SAME.ITM", old_time);
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~c~\n"
                 "COPY_EXISTING ~SAME.ITM~ ~override~ WRITE_LONG 0x34 100 BUT_ONLY\n"
                 "COPY_EXISTING ~SWORD.ITM~ ~override~ WRITE_LONG 0x34 100 IF ~ITM~ BUT_ONLY_IF_IT_CHANGES\n"
                 "COPY_EXISTING ~OTHER.ITM~ ~override~ WRITE_LONG 0x34 250 UNLESS ~nothing~ BUT_ONLY\n"
                 "COPY ~mymod/b.itm~ ~override~ BUT_ONLY\n");
  RunResult r = game.kavix({"M.TP2", "--yes", "--log", "install.log"});
  ASSERT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [c]")) << r.out;
  // The list has just the one file that changed. A copy left out gets no entry, so an uninstall
  // has nothing to undo for it.
  EXPECT_EQ(game.file("mymod/backup/0/UNINSTALL.0"), fx::marked_list({"copy override/OTHER.ITM"}));
  EXPECT_EQ(game.file("override/SAME.ITM"), item(5));
  EXPECT_EQ(fs::last_write_time(game.dir / "override/SAME.ITM"), old_time);
  // Unchanged is judged against the source and not against what is in override: neither this file
  // nor b.itm was there before, and they are still not written.
  EXPECT_FALSE(game.exists("override/SWORD.ITM"));
  EXPECT_FALSE(game.exists("override/b.itm"));
  // The expected file is built from the original with just the value at 0x34 changed, so any other
  // altered byte would fail the comparison.
  std::string other = item(6);
  fx::put32_at(other, 0x34, 250);
  EXPECT_EQ(game.file("override/OTHER.ITM"), other);
  EXPECT_THAT(read_text(game.dir / "install.log"),
              HasSubstr("Not copying [SAME.ITM] to [override/SAME.ITM] because it did not change\n"));
  game.kavix({"M.TP2", "--uninstall"});
  EXPECT_EQ(game.file("override/OTHER.ITM"), item(6));
  EXPECT_EQ(game.file("override/SAME.ITM"), item(5));
}

// A missing source is left out without a word; the copy's other pairs are made.
TEST(InstallVariables, IfExistsSkipsMissingSources) {
  InstallGame game;
  // The missing source comes first in both actions that have two pairs, so the second file is made
  // only if the skip moves on to the next pair and does not end the action. The REGEXP line covers
  // a pattern that matches nothing.
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~ ALLOW_MISSING ~ALLOWED.ITM~\n"
                 "BEGIN ~c~\n"
                 "COPY ~mymod/none.itm~ ~override~ ~mymod/a.itm~ ~override~ IF_EXISTS\n"
                 "COPY_EXISTING ~NOPE.ITM~ ~override~ ~SWORD.ITM~ ~override~ IF_EXISTS\n"
                 "COPY_EXISTING ~ALLOWED.ITM~ ~override~ IF_EXISTS\n"
                 "COPY_EXISTING_REGEXP ~NOTHING.ITM~ ~override~ IF_EXISTS\n");
  RunResult r = game.kavix({"M.TP2", "--yes"});
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [c]")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  EXPECT_EQ(game.file("override/a.itm"), item(2));
  EXPECT_EQ(game.file("override/SWORD.ITM"), item(1));
  EXPECT_FALSE(game.exists("override/none.itm"));
  EXPECT_FALSE(game.exists("override/NOPE.ITM"));
  EXPECT_FALSE(game.exists("override/ALLOWED.ITM"));  // IF_EXISTS says more than ALLOW_MISSING
  // Both files are marked new, SWORD.ITM too: the game had it, but not in override, so
  // uninstalling means deleting the copy. The skipped pairs leave no entries.
  EXPECT_EQ(game.file("mymod/backup/0/UNINSTALL.0"), fx::marked_list({"new override/a.itm", "new override/SWORD.ITM"}));
}

}  // namespace
}  // namespace kavix::testing
