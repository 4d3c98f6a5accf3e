// Mods installed, skipped, re-installed and uninstalled as a player does it, through answers on
// standard input, --yes, --uninstall and setup mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "installgame.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace fx = kavix::fixture;
namespace fs = std::filesystem;

// Component numbers follow the BEGIN order, so these are 0, 1 and 2. The third copies b.itm before
// it fails, which gives the rollback a real file to take away. Both the --yes test and the setup
// mode test use this text, and both count on the first two components succeeding and adding
// exactly one new string, "Bob".
const char kThreeComponents[] =
    "BACKUP ~mymod/backup~ AUTHOR ~me@example.org~\n"
    "BEGIN ~Copy an item~\n"
    "COPY ~mymod/a.itm~ ~override~ SAY NAME1 ~Bob~\n"
    "BEGIN ~Patch the sword~\n"
    "COPY_EXISTING ~SWORD.ITM~ ~override~ WRITE_LONG 0x34 ~750~\n"
    "BEGIN ~Broken~\n"
    "COPY ~mymod/b.itm~ ~override/b.itm~\n"
    "FAIL ~deliberately~\n";

TEST(Install, YesInstallsRollsBackAFailureAndUninstallRestoresTheGame) {
  InstallGame game;
  game.dir.write("SETUP-MYMOD.TP2", kThreeComponents);
  // Taken after the TP2 is written and before the run, so the comparison after --uninstall covers
  // just what the run itself did.
  const auto before = game.game_files();
  RunResult r = game.kavix({"SETUP-MYMOD.TP2", "--yes", "--tlkout", "dialog.tlk"});
  EXPECT_THAT(r.out, HasSubstr("\nERROR Installing [Broken], rolling back to previous state\n")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("ERROR: deliberately\n")) << r.out;
  // The address is the one given as AUTHOR in the TP2. The two spaces after "file" are part of the
  // expected text, so tidying them breaks the match.
  EXPECT_THAT(r.out, HasSubstr("PLEASE email the file  to me@example.org\n")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Automatically Skipping [Broken] because of error.\n")) << r.out;
  // The success messages come last, the most recent first.
  EXPECT_THAT(r.out, HasSubstr("\nSUCCESSFULLY INSTALLED [Patch the sword]\n\nSUCCESSFULLY INSTALLED [Copy an item]\n"))
      << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nPress ENTER to exit.\n"));

  // The expected file is the fixture's item with one field changed, so comparing whole files also
  // shows that no other byte was touched. The table holds strings 0 to 2 before the run, which
  // makes 3 the number of the first string added.
  std::string a = item(2);
  fx::put32_at(a, 0x08, 3);  // "Bob", the first new string
  EXPECT_EQ(game.file("override/a.itm"), a);
  std::string sword = item(1);
  fx::put32_at(sword, 0x34, 750);
  EXPECT_EQ(game.file("override/SWORD.ITM"), sword);
  // COPY had already put this file in place when FAIL was reached, so its absence shows that the
  // rollback undid the finished step.
  EXPECT_FALSE(game.exists("override/b.itm"));
  // An entry holds the mod, the number of the chosen language and the number of the component. The
  // failed component 2 gets no entry.
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~SETUP-MYMOD.TP2~ #0 #0\n~SETUP-MYMOD.TP2~ #0 #1\n");
  // Each component keeps its list in a backup folder named by its number. SWORD.ITM counts as
  // "new" as well: COPY_EXISTING read the game's own copy, and override held no such file before,
  // so uninstalling deletes it rather than restoring one.
  EXPECT_EQ(game.file("mymod/backup/0/UNINSTALL.0"), fx::marked_list({"new override/a.itm"}));
  EXPECT_EQ(game.file("mymod/backup/1/UNINSTALL.1"), fx::marked_list({"new override/SWORD.ITM"}));
  std::vector<fx::TlkEntry> tlk = fx::read_tlk(game.file("dialog.tlk"));
  // An assertion that stops the test, because the next line indexes entry 3 and would read past
  // the end of a shorter table.
  ASSERT_EQ(tlk.size(), 4u);
  EXPECT_EQ(tlk[3].text, "Bob");

  r = game.kavix({"SETUP-MYMOD.TP2", "--uninstall"});
  EXPECT_THAT(r.out, HasSubstr("\n\nSUCCESSFULLY REMOVED [Copy an item]\n\n")) << r.out;
  EXPECT_EQ(game.game_files(), before);
  // The log is not deleted with its last entry; it goes back to the bare header.
  EXPECT_EQ(game.file("Kavix.log"), kLogHeader);
}

TEST(Install, AnswersOnStandardInput) {
  InstallGame game;
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~zero~ PRINT ~installing zero~\n"
                 "BEGIN ~one~ PRINT ~installing one~\n"
                 "BEGIN ~two~ PRINT ~installing two~\n"
                 "BEGIN ~three~ PRINT ~installing three~\n");
  // The answers in turn: "x" is not understood and zero is asked about again, "y" installs zero,
  // "n" skips one, "u" fails because two is not installed and two is asked about again, "r"
  // installs two, and "q" stops at three. The question offers only Y, N and Q here, yet "u" and
  // "r" are understood, and "r" on a component that is not installed simply installs it.
  RunResult r = game.kavix({"M.TP2"}, "x\ny\nn\nu\nr\nq\n");
  const std::string ask = "\n[Y]es or [N]o or [Q]uit? ";
  const std::vector<std::string> in_order = {
      "\nInstall Component [zero]" + ask,
      "\nInstall Component [zero]" + ask,  // "x" asks again
      "\ninstalling zero\n",
      "\nInstall Component [one]" + ask,
      "\nSkipping [one]\n",
      "\nInstall Component [two]" + ask,
      "Internal Error: trying to uninstall non-installed mod component [M.TP2] 2\n",
      "ERROR: uninstallation error: [M.TP2] component 2 was not uninstalled\n",
      "\nInstall Component [two]" + ask,
      "\ninstalling two\n",
      "\nInstall Component [three]" + ask,
  };
  expect_in_order(r.out, in_order);
  EXPECT_THAT(r.out, Not(HasSubstr("installing three")));
  // Quitting at three keeps what was done before it. The skipped component leaves a gap in the
  // numbers, since entries carry the component's own number and not a running count.
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~M.TP2~ #0 #0\n~M.TP2~ #0 #2\n");

  // Installed now: the question offers re-install and uninstall; the end of input quits.
  r = game.kavix({"M.TP2"}, "u\n");
  EXPECT_THAT(r.out, HasSubstr("\nInstall Component [zero]\n[R]e-Install, [N]o Change or [U]ninstall or [Q]uit? "))
      << r.out;
  // After "u" for zero the input is used up at the question about one, so the run must end there
  // and never ask about two, although two is installed.
  EXPECT_THAT(r.out, Not(HasSubstr("Install Component [two]\n[R]e-Install"))) << r.out;
  // Removing zero is recorded even though the run then ended without an answer; two keeps its
  // entry.
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~M.TP2~ #0 #2\n");
}

TEST(Install, FiveComponentsAreFirstAskedAboutAtAHighLevel) {
  InstallGame game;
  std::string tp2 = "BACKUP ~mymod/backup~ AUTHOR ~me~\n";
  // Five components are enough to bring up the question about all of them at once; the tests with
  // three or four go straight to the single questions. Each PRINT has a text of its own.
  for (int i = 0; i < 5; ++i) tp2 += "BEGIN ~c" + std::to_string(i) + "~ PRINT ~p" + std::to_string(i) + "~\n";
  game.dir.write("M.TP2", tp2);
  RunResult r = game.kavix({"M.TP2"}, "what\ni\n");
  EXPECT_THAT(r.out, HasSubstr("\nThis mod has 5 distinct optional components.\n")) << r.out;
  const std::string question =
      "\nWhat should be done with all components that are NOT YET installed?\n"
      "[I]nstall them, [S]kip them, [A]sk about each one? ";
  const size_t first = r.out.find(question);
  ASSERT_NE(first, std::string::npos) << r.out;
  // The search starts one character after the first match, so it can only find a second asking.
  EXPECT_NE(r.out.find(question, first + 1), std::string::npos) << "asked again after \"what\"";
  // Nothing is installed yet, so the question about installed components has no subject and is
  // left out. After "i" the components go in without being asked about one by one.
  EXPECT_THAT(r.out, Not(HasSubstr("ALREADY installed")));
  EXPECT_THAT(r.out, Not(HasSubstr("Install Component ["))) << r.out;
  std::string log = kLogHeader;
  for (int i = 0; i < 5; ++i) log += "~M.TP2~ #0 #" + std::to_string(i) + "\n";
  EXPECT_EQ(game.file("Kavix.log"), log);

  // Now all five are installed and the two questions change places: only the one about installed
  // components appears. Answering "s" must leave the log exactly as the first run wrote it.
  r = game.kavix({"M.TP2"}, "s\n");
  EXPECT_THAT(r.out,
              HasSubstr("\nWhat should be done with all components that are ALREADY installed?\n"
                        "[R]e-install them, [U]ninstall them, [S]kip them, [A]sk about each one? "))
      << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("NOT YET installed")));
  EXPECT_EQ(game.file("Kavix.log"), log);
}

TEST(Install, TheChosenLanguageIsUsedAndRecorded) {
  InstallGame game;
  game.dir.write("mymod/en.tra", "@1 = ~First component~\n");
  game.dir.write("mymod/de.tra", "@1 = ~Erste Komponente~\n");
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "LANGUAGE ~English~ ~english~ ~mymod/en.tra~\n"
                 "LANGUAGE ~Deutsch~ ~german~ ~mymod/de.tra~\n"
                 "BEGIN @1 PRINT @1\n");
  // Only 0 and 1 are valid here. "abc" is no number, -1 is below the range and 2 is one past its
  // end, so each brings the menu back; "1" then picks Deutsch and "y" answers the component
  // question. That makes one first showing plus three repeats, the 4 menus counted below.
  RunResult r = game.kavix({"M.TP2"}, "abc\n-1\n2\n1\ny\n");
  const std::string menu = "\nChoose your language:\n 0 [English]\n 1 [Deutsch]\n";
  size_t menus = 0;
  for (size_t at = r.out.find(menu); at != std::string::npos; at = r.out.find(menu, at + 1)) ++menus;
  EXPECT_EQ(menus, 4u) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Using Language [Deutsch]\n")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nInstall Component [Erste Komponente]\n")) << r.out;
  // The first number is now 1, the place of Deutsch in the menu. The component is still 0, as its
  // number does not depend on the language.
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~M.TP2~ #1 #0\n");

  // Nobody to choose: the run fails instead of asking for ever, and nothing is installed.
  r = game.kavix({"M.TP2", "--uninstall"}, "");
  // With more than one LANGUAGE even --uninstall has to ask first, so empty input stops it before
  // it removes anything and the entry from the first run stays.
  EXPECT_THAT(r.out, HasSubstr("\nERROR: ")) << r.out;
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~M.TP2~ #1 #0\n");
}

// A question that gets no answer (end of input) ends the run as failed: what earlier components
// of the run did is kept, as with the answer Q, and nothing after the question is done.
TEST(Install, EndOfInputAtAQuestionFailsTheRunAndKeepsWhatWasDone) {
  std::string five = "BACKUP ~mymod/backup~ AUTHOR ~me~\n";
  for (int i = 0; i < 5; ++i) five += "BEGIN ~c" + std::to_string(i) + "~ PRINT ~p" + std::to_string(i) + "~\n";
  const std::string three =
      "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
      "BEGIN ~zero~ COPY ~mymod/a.itm~ ~override~ SAY NAME1 ~Bob~\n"
      "BEGIN ~one~ PRINT ~installing one~\n"
      "BEGIN ~two~ PRINT ~installing two~\n";
  std::string all_five = kLogHeader;
  for (int i = 0; i < 5; ++i) all_five += "~M.TP2~ #0 #" + std::to_string(i) + "\n";
  // A null "before" means that the case starts on a fresh game with no earlier run. The other
  // fields hold the input of the run under test, the question it must stop at, the error it must
  // end with and the log it must leave.
  struct Case {
    const char* what;
    std::string tp2;
    const char* before;  // the answers of an earlier run, if any
    std::string input;
    std::string question, failure, log;
  };
  // The last two cases stop at component one in its two forms. In the third, "y" installs zero and
  // the input ends at one. In the fourth, the earlier answers n, y, n install only one; the tested
  // run then declines zero and meets one as an installed component, so the question offers
  // re-install instead.
  const std::vector<Case> cases = {
      {"the question about the components not yet installed", five, nullptr, "",
       "[I]nstall them, [S]kip them, [A]sk about each one? ",
       "no answer about all components: end of input; none of them is changed", kLogHeader},
      {"the question about the components already installed", five, "i\n", "",
       "[R]e-install them, [U]ninstall them, [S]kip them, [A]sk about each one? ",
       "no answer about all components: end of input; none of them is changed", all_five},
      {"the question about a component", three, nullptr, "y\n", "\nInstall Component [one]\n[Y]es or [N]o or [Q]uit? ",
       "no answer about [one]: end of input; it and the components after it are left as they were",
       std::string(kLogHeader) + "~M.TP2~ #0 #0\n"},
      {"the question about an installed component", three, "n\ny\nn\n", "n\n",
       "\nInstall Component [one]\n[R]e-Install, [N]o Change or [U]ninstall or [Q]uit? ",
       "no answer about [one]: end of input; it and the components after it are left as they were",
       std::string(kLogHeader) + "~M.TP2~ #0 #1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallGame game;
    game.dir.write("M.TP2", c.tp2);
    if (c.before) {
      // The earlier run answers every question it is asked, so it must end with code 0; otherwise
      // the tested run would start from the wrong state.
      ASSERT_EQ(game.kavix({"M.TP2"}, c.before).code, 0);
    }
    RunResult r = game.kavix({"M.TP2", "--tlkout", "dialog.tlk"}, c.input);
    EXPECT_EQ(r.code, 3);
    expect_in_order(r.out, {c.question, "\nERROR: " + c.failure + "\n"});
    EXPECT_THAT(r.out, Not(HasSubstr("installing two"))) << r.out;
    // Holds for the third case too, where zero did go in: the success messages come at the end of
    // a run, and a run that fails at a question prints none. The log and the string table have to
    // show what was kept.
    EXPECT_THAT(r.out, Not(HasSubstr("SUCCESSFULLY INSTALLED"))) << r.out;
    EXPECT_EQ(game.file("Kavix.log"), c.log);
    // Only the third case has this input, so the test picks it out. The table must be written
    // although the run failed, because the installed a.itm already refers to string 3.
    if (c.input == "y\n") {  // the first component's string is in the table it uses
      std::vector<fx::TlkEntry> tlk = fx::read_tlk(game.file("dialog.tlk"));
      ASSERT_EQ(tlk.size(), 4u);
      EXPECT_EQ(tlk[3].text, "Bob");
    }
  }
}

// The log is written only when an entry changed; an entry whose name cannot be written back as
// read (a NUL byte in it) is kept word for word, counts as not installed and is warned about.
TEST(Install, TheLogIsRewrittenOnlyWhenAnEntryChangedAndKeepsWhatItCannotWriteBack) {
  InstallGame game;
  game.dir.write("M.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~m~ COPY ~mymod/b.itm~ ~override/m.itm~\n");
  // Two languages, so that any run of this mod has to ask for one before it does anything else.
  game.dir.write("L.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "LANGUAGE ~English~ ~english~\nLANGUAGE ~Deutsch~ ~german~\n"
                 "BEGIN ~l~ PRINT ~l~\n");
  ASSERT_EQ(game.kavix({"M.TP2", "--yes"}).code, 0);
  // The length is given because a string built from the plain literal would end at the NUL and
  // hold just "~DEMO". The 20 characters are 14 for the quoted name with its NUL, then " #0" and "
  // #1" at 3 each.
  const std::string demo = std::string("~DEMO\0MOD.TP2~ #0 #1", 20);
  // The comment line written by hand shows whether the log was rewritten: a rewrite drops it, as
  // the last check of this test expects, so finding it again means that the file was left alone.
  // The unreadable entry stands after M's, which makes it the newer one.
  const std::string log = std::string(kLogHeader) + "// installed by hand\n~M.TP2~ #0 #0\n" + demo + "\n";
  game.dir.write("Kavix.log", log);
  // The message shows the NUL as a backslash and a zero, so the doubled backslash here is meant.
  const std::string warning = "WARNING: the installation log [Kavix.log] holds [~DEMO\\0MOD.TP2~ #0 #1], whose mod "
                              "name cannot be written back as read: it is kept as it is and counts as not installed\n";

  // Nobody chooses a language: the run fails before it changes anything, and the log stays.
  RunResult r = game.kavix({"L.TP2"}, "");
  EXPECT_EQ(r.code, 3);
  EXPECT_THAT(r.out, HasSubstr("\nERROR: no language chosen: end of input\n")) << r.out;
  EXPECT_EQ(occurrences(r.out, warning), 1u) << r.out;
  EXPECT_EQ(game.file("Kavix.log"), log);
  // Nothing to do either.
  r = game.kavix({"M.TP2"}, "n\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(game.file("Kavix.log"), log);

  // Uninstalling M walks past the newer entry, which names nothing it could take out.
  r = game.kavix({"M.TP2", "--uninstall"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(occurrences(r.out, warning), 1u) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("We must temporarily uninstall"))) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\n\nSUCCESSFULLY REMOVED [m]\n\n")) << r.out;
  EXPECT_FALSE(game.exists("override/m.itm"));
  // M's entry went, so this time the log is written: the hand-written comment is gone, while the
  // entry that could not be read is kept byte for byte, NUL included.
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + demo + "\n");
}

TEST(Install, UninstallingAnOlderComponentPutsTheNewerOnesBack) {
  InstallGame game;
  game.dir.write("mymod/shared-a", "A's version");
  game.dir.write("mymod/shared-b", "B's version");
  // A and B both write override/shared.itm, so whichever is installed last decides its content and
  // the order of removal matters.
  game.dir.write("A.TP2", "BACKUP ~mymod/backup~ AUTHOR ~a~ BEGIN ~A~ COPY ~mymod/shared-a~ ~override/shared.itm~\n");
  // Both mods have just a component 0, and backup folders are named by component number, so B gets
  // a folder of its own to keep the two backups apart.
  fs::create_directories(game.dir / "mymod/backup-b");
  game.dir.write("B.TP2",
                 "BACKUP ~mymod/backup-b~ AUTHOR ~b~ BEGIN ~B~ COPY ~mymod/shared-b~ ~override/shared.itm~\n"
                 "  ~mymod/b.itm~ ~override/bonly.itm~\n");
  const auto before = game.game_files();
  // A has to go in first. B's backup then holds A's version of shared.itm, and A can only be taken
  // out by lifting B off, removing A and putting B back on top.
  game.kavix({"A.TP2", "--yes"});
  game.kavix({"B.TP2", "--yes"});
  EXPECT_EQ(game.file("override/shared.itm"), "B's version");
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~A.TP2~ #0 #0\n~B.TP2~ #0 #0\n");

  RunResult r = game.kavix({"A.TP2", "--uninstall"});
  EXPECT_THAT(r.out, HasSubstr("We must temporarily uninstall [B.TP2] component 0\n")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nRe-Installing [B.TP2] component 0\n")) << r.out;
  // This alone would also hold if B had never been touched; together with the two messages above
  // and the log below it shows B removed and installed again.
  EXPECT_EQ(game.file("override/shared.itm"), "B's version");
  EXPECT_EQ(game.file("override/bonly.itm"), "the B mod's item");
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~B.TP2~ #0 #0\n");

  // Taking B out now leaves the game as it was before either mod.
  game.kavix({"B.TP2", "--uninstall"});
  // Putting B back made a fresh backup from a game without A. Had the old backup been kept, A's
  // version of shared.itm would return here.
  EXPECT_EQ(game.game_files(), before);
}

TEST(Install, SetupModeInstallsTheModItIsNamedAfterAndWritesTheStringTables) {
  InstallGame game;
  game.dir.write("SETUP-MYMOD.TP2", kThreeComponents);
  // No arguments: the mod is found from the program name in the last parameter, and "setup-mymod"
  // finds SETUP-MYMOD.TP2 despite the difference in case. The answers install the first two
  // components and decline the failing one; the empty line answers the ENTER prompt.
  RunResult r = game.kavix({}, "y\ny\nn\n\n", "setup-mymod");
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [Copy an item]")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nPress ENTER to exit.\n"));
  EXPECT_TRUE(game.exists("SETUP-MYMOD.DEBUG"));
  // There is no --tlkout in this run, yet both string tables are written, and each must contain
  // the new string.
  EXPECT_EQ(fx::read_tlk(game.file("dialog.tlk")).size(), 4u);
  EXPECT_EQ(fx::read_tlk(game.file("dialogf.tlk")).size(), 4u);
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~SETUP-MYMOD.TP2~ #0 #0\n~SETUP-MYMOD.TP2~ #0 #1\n");
}

TEST(Install, WhatWasInstalledBeforeALaterFailureIsKept) {
  InstallGame game;
  game.dir.write("GOOD.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~good~ COPY ~mymod/a.itm~ ~override~ SAY NAME1 ~New~\n");
  game.dir.write("BAD.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~bad~ COPY override/x ~y~\n");
  // Order matters: GOOD.TP2 is installed completely before the parse error in BAD.TP2 ends the
  // work. The log and the string table must still be written for it.
  RunResult r = game.kavix({"GOOD.TP2", "BAD.TP2", "--yes", "--tlkout", "dialog.tlk"});
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem parsing TP file [BAD.TP2]: ")) << r.out;
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~GOOD.TP2~ #0 #0\n");
  std::vector<fx::TlkEntry> tlk = fx::read_tlk(game.file("dialog.tlk"));
  ASSERT_EQ(tlk.size(), 4u);  // the string the installed component uses is in the table
  EXPECT_EQ(tlk[3].text, "New");
}

TEST(Install, AWriteThatFailsPartWayLosesNothing) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so on Windows nothing below runs, though it is still
  // compiled.
  GTEST_SKIP() << "needs a file size limit (RLIMIT_FSIZE)";
#endif
  InstallGame game;
  // The sizes lie on either side of the 4096-byte limit: the old file of 3000 bytes can be backed
  // up and restored, while the new one of 6000 bytes breaks off in the middle.
  game.dir.write("override/big.itm", std::string(3000, 'o'));
  game.dir.write("mymod/big.itm", std::string(6000, 'n'));
  // a.itm is copied first so that the rollback has both a finished copy to delete and a
  // half-written file to put back.
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~big~\n"
                 "COPY ~mymod/a.itm~ ~override/a.itm~ ~mymod/big.itm~ ~override/big.itm~\n");
  const auto before = game.game_files();
  // Files may grow to 4 KB: the backups and the log fit, the new big.itm does not.
  RunResult r = game.kavix({"M.TP2", "--yes"}, "", "kavix", 4096);
  EXPECT_THAT(r.out, HasSubstr("\nERROR Installing [big], rolling back to previous state\n")) << r.out;
  EXPECT_EQ(game.game_files(), before);
  EXPECT_EQ(game.file("Kavix.log"), kLogHeader);
}

TEST(Install, ReinstallingTakesTheOldInstallationOutFirst) {
  InstallGame game;
  game.dir.write("M.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~sword~ COPY_EXISTING ~SWORD.ITM~ ~override~ "
                          "WRITE_LONG 0x34 ~750~\n");
  game.kavix({"M.TP2", "--yes"});
  // This text is 21 bytes long and so has nothing at 0x34 (52). A re-install that worked on the
  // present file could not give the patched sword expected below.
  game.dir.write("override/SWORD.ITM", "changed by hand since");
  RunResult r = game.kavix({"M.TP2"}, "r\n");
  EXPECT_THAT(r.out, HasSubstr("\nRemoving old installation of [sword] first ...\n")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nSUCCESSFULLY REMOVED OLD [sword]\n\n")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nSUCCESSFULLY INSTALLED [sword]\n")) << r.out;
  std::string sword = item(1);
  fx::put32_at(sword, 0x34, 750);
  EXPECT_EQ(game.file("override/SWORD.ITM"), sword);  // patched afresh from the game's own copy
  // One entry and not two: the old one went with the old installation.
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~M.TP2~ #0 #0\n");
  game.kavix({"M.TP2", "--uninstall"});
  // The old installation was out before the new backup was made, so the file counted as new again
  // and is deleted. A backup made earlier would bring the hand-changed text back.
  EXPECT_FALSE(game.exists("override/SWORD.ITM"));
}

// The control and check actions, and the string and dialogue ones, each in a component of its own.
TEST(Install, ControlCheckStringAndDialogueActions) {
  InstallGame game;
  game.dir.write("mymod/present", "here");
  // The dialogue's two strings come from different places: @1 from the USING file, where %s
  // becomes the language's folder "english", and @2 from the AUTO_TRA folder, where x.TRA matches
  // the name of x.d.
  game.dir.write("mymod/english/x.tra", "@1 = ~Hello from the TRA~\n");
  game.dir.write("mymod/tra/x.TRA", "@2 = ~Bye from AUTO_TRA~\n");
  game.dir.write("mymod/x.d", "BEGIN ~XDLG~ IF ~~ THEN BEGIN a SAY @1 IF ~~ THEN REPLY @2 EXIT END\n");
  // The components are numbered 0 to 6: if, require, forbid, checks pass, strings, strref,
  // dialogue. Numbers 1, 2 and 5 are meant to fail, and the ones after them must still be
  // installed. The first condition names a missing file twice and has to come out false without an
  // error, or FAIL would run.
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~ AUTO_TRA ~mymod/tra~\n"
                 "LANGUAGE ~English~ ~english~\n"
                 "BEGIN ~if~ ACTION_IF FILE_EXISTS ~mymod/missing~ AND FILE_CONTAINS ~mymod/missing~ ~x~ THEN BEGIN\n"
                 "  FAIL ~never~ END ELSE BEGIN PRINT ~the else branch~ END\n"
                 "BEGIN ~require~ REQUIRE_FILE ~mymod/missing~ ~You need the missing file.~\n"
                 "BEGIN ~forbid~ FORBID_FILE ~mymod/present~ ~Remove the present file.~\n"
                 "BEGIN ~checks pass~ REQUIRE_FILE ~mymod/present~ ~x~ FORBID_FILE ~mymod/missing~ ~y~\n"
                 "  MKDIR ~mymod/new~ ~mymod/no/parent~ AT_EXIT ~echo done~ AT_EXIT ~echo done~\n"
                 "  UNINSTALL ~OTHER.TP2~ ~3~\n"
                 "BEGIN ~strings~ STRING_SET ~1~ ~Short Sword~ STRING_SET ~Hello~ ~Hi~\n"
                 "BEGIN ~strref~ STRING_SET ~2~ #1\n"
                 "BEGIN ~dialogue~ COMPILE ~mymod/x.d~ USING ~mymod/%s/x.tra~\n");
  RunResult r = game.kavix({"M.TP2", "--yes", "--tlkout", "dialog.tlk"});
  // Listed in the order of the run, except that the success messages wait until the end, newest
  // first, and the AT_EXIT command runs after them. The "4 bytes" are the content "here".
  const std::vector<std::string> expected = {
      "IF evaluates to false\n",
      "\nthe else branch\n",
      "[mymod/missing] not found\n\nYou need the missing file.\n",
      "ERROR Installing [require]",
      "[mymod/present] found: 4 bytes\n\nRemove the present file.\n",
      "ERROR Installing [forbid]",
      "Creating 2 directories\n",
      "OTHER.TP2 component #3 not present, good.\n",
      "Changing string #1\n",
      "Changing string #2\n",
      "ERROR: SET_STRING does not allow #strrefs\n",
      "Compiling 1 dialogue(s) ...\n",
      "Processing 1 dialogue(s) ... (please be patient)\n",
      "\nSUCCESSFULLY INSTALLED [dialogue]\n\nSUCCESSFULLY INSTALLED [strings]\n\n"
      "SUCCESSFULLY INSTALLED [checks pass]\n\nSUCCESSFULLY INSTALLED [if]\n",
      "Executing: [echo done]\n",
  };
  expect_in_order(r.out, expected);
  // AT_EXIT was given the same command twice. Looking again from just past the first match finds
  // nothing, so the second request was dropped.
  EXPECT_EQ(r.out.find("Executing: [echo done]", r.out.find("Executing: [echo done]") + 1), std::string::npos)
      << "queued once";
  EXPECT_TRUE(fs::is_directory(game.dir / "mymod/new"));
  // MKDIR makes one level only. The parent folder mymod/no does not exist, so nothing is created
  // there, and yet the component still succeeds.
  EXPECT_FALSE(fs::exists(game.dir / "mymod/no"));
  std::vector<fx::TlkEntry> tlk = fx::read_tlk(game.file("dialog.tlk"));
  // Three strings were there and the dialogue adds two. STRING_SET replaces entries in place, by
  // number or by present text, and so adds none.
  ASSERT_EQ(tlk.size(), 5u);
  EXPECT_EQ(tlk[1].text, "Short Sword");
  EXPECT_EQ(tlk[2].text, "Hi");  // by its text; the failed strref component gave nothing back wrong
  EXPECT_EQ(tlk[3].text, "Hello from the TRA");
  EXPECT_EQ(tlk[4].text, "Bye from AUTO_TRA");
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~M.TP2~ #0 #0\n~M.TP2~ #0 #3\n~M.TP2~ #0 #4\n~M.TP2~ #0 #6\n");
  EXPECT_TRUE(game.exists("override/XDLG.DLG"));
}

TEST(Install, TableAndScriptActionsComeOutAgainOnUninstall) {
  InstallGame game;
  // Both files stand in override before the run, unlike in the tests where a copy is new.
  // Uninstalling must restore their old content here, not delete them.
  game.dir.write("override/X.2DA", "2DA V1.0\n0\n  A B\n10 1 2\n11 3 4\n");
  game.dir.write("override/GAME.BCS", kGameScript);
  game.dir.write("mymod/add.bcs", kModScript);
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~tables~\n"
                 "APPEND ~X.2DA~ ~12 5 6~\n"
                 "EXTEND_BOTTOM ~GAME.BCS~ ~mymod/add.bcs~\n");
  const auto before = game.game_files();
  RunResult r = game.kavix({"M.TP2", "--yes"});
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [tables]")) << r.out;
  EXPECT_EQ(game.file("override/X.2DA"), "2DA V1.0\n0\n  A B\n10 1 2\n11 3 4\n12 5 6\n");
  // The tail checked below ends with the closing CR and SC, so the mod's block is the last one
  // inside the script and not a second script set behind the first.
  const std::string extended = game.file("override/GAME.BCS");
  EXPECT_THAT(extended, StartsWith("SC\nCR\nCO\nTR\n")) << extended;  // the game's block first
  EXPECT_THAT(extended, HasSubstr("RE\n1 100\nRE\nRS\nCR\nSC\n")) << extended;  // then the mod's
  game.kavix({"M.TP2", "--uninstall"});
  EXPECT_EQ(game.game_files(), before);
}

TEST(Install, ANewerComponentThatCannotGoBackIsRecordedAsUninstalled) {
  InstallGame game;
  game.dir.write("A.TP2", "BACKUP ~mymod/backup~ AUTHOR ~a~ BEGIN ~A~ COPY ~mymod/a.itm~ ~override/a.itm~\n");
  fs::create_directories(game.dir / "mymod/backup-b");
  game.dir.write("B.TP2", "BACKUP ~mymod/backup-b~ AUTHOR ~b~ BEGIN ~B~ COPY ~mymod/b.itm~ ~override/b.itm~\n");
  // A before B, so that removing A has to take B out for a while and then install it again from
  // the TP2 as it stands at that moment.
  game.kavix({"A.TP2", "--yes"});
  game.kavix({"B.TP2", "--yes"});
  // B's mod changed since: putting it back after A is taken out fails.
  game.dir.write("B.TP2", "BACKUP ~mymod/backup-b~ AUTHOR ~b~ BEGIN ~B~ FAIL ~no longer installs~\n");
  RunResult r = game.kavix({"A.TP2", "--uninstall"});
  EXPECT_THAT(r.out, HasSubstr("ERROR Re-Installing [B.TP2] component 0\nTry to re-install it manually.\n")) << r.out;
  // B's entry becomes a comment, which keeps a note for the player but no longer counts as
  // installed. A's removal stands although B could not return.
  EXPECT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "// Recently Uninstalled: ~B.TP2~ #0 #0\n");
  EXPECT_FALSE(game.exists("override/a.itm"));
  // B's file went when B was lifted off, and the failed re-install must not leave it behind.
  EXPECT_FALSE(game.exists("override/b.itm"));
}

}  // namespace
}  // namespace kavix::testing
