// DLG files on the command line turned into D and TRA files, as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dlgfiles.h"
#include "process.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace fx = kavix::fixture;
namespace fs = std::filesystem;

// A game with one archived dialogue, one in override that shadows an archived copy, and string
// tables whose female forms differ in one entry.
struct DlgGame {
  // Everything a test's runs read and write lives in this directory, and file() and exists()
  // resolve names against it. Files from one run are still there for the next, so the table-driven
  // tests build a new DlgGame for each case.
  TempDir dir;

  // State 0 and state 1 link to each other, state 1 also leads out to OVERDLG, and state 2 is
  // reached only from OVERDLG. The expected texts further down spell out this dialogue literally,
  // so a change to a state or transition here has to be carried over to kBiffD and to the tests
  // with their own texts.
  static fx::Dlg biffdlg() {
    fx::Dlg d;
    fx::DlgState s0;
    // The say, reply and journal numbers are positions in the string tables the constructor
    // builds, counted from 0, so 1 is "Hello there.".
    s0.say = 1;
    // The trigger ends in a line break, so the closing ~ stands on a line of its own in the
    // expected D text, and the carriage return is gone there. The action in overdlg() has no line
    // break and closes on the same line.
    s0.trigger = "NumTimesTalkedTo(0)\r\n";
    s0.trigger_index = 1;  // ranks after state 1: non-trivial weights
    fx::DlgTransition t00;
    t00.reply = 6;
    t00.trigger = "Global(\"ring\",\"GLOBAL\",0)\r\n";
    t00.action = "SetGlobal(\"ring\",\"GLOBAL\",1)\r\n";
    // A transition that names its own dialogue is expected as GOTO 1. One that names another
    // dialogue, like t10 below, is expected as EXTERN with that name.
    t00.next_dialogue = "BIFFDLG";
    t00.next_state = 1;
    fx::DlgTransition t01;
    t01.reply = 2;
    t01.journal = 4;
    t01.terminates = true;
    // The D file shows this in decimal: 0x100 becomes FLAGS 256.
    t01.extra_flags = 0x100;
    s0.transitions = {t00, t01};
    fx::DlgState s1;
    s1.say = 3;
    s1.trigger = "True()\r\n";
    s1.trigger_index = 0;
    fx::DlgTransition t10;
    t10.reply = 99;  // no such string
    // No next_state is set here or in t11, and the expected texts read EXTERN ~OVERDLG~ 0 and GOTO
    // 0, so both transitions rely on the fixture's default being state 0.
    t10.next_dialogue = "OVERDLG";
    fx::DlgTransition t11;
    t11.next_dialogue = "BIFFDLG";
    s1.transitions = {t10, t11};
    fx::DlgState s2;
    // String 5 has the same text as string 1, which t20 uses as its reply. That lets the
    // translation test check that numbers follow the text and not the string's position. With no
    // trigger set, the state is also expected as a plain IF ~~ without a WEIGHT.
    s2.say = 5;
    fx::DlgTransition t20;
    t20.reply = 1;
    t20.terminates = true;
    s2.transitions = {t20};
    d.states = {s0, s1, s2};
    return d;
  }

  static fx::Dlg overdlg() {
    fx::Dlg d;
    // Non-zero flags put the trailing 1 on the BEGIN line. BIFFDLG leaves its flags alone, and its
    // BEGIN line ends after the name.
    d.flags = 1;
    fx::DlgState s0;
    s0.say = 4;
    fx::DlgTransition t00;
    t00.reply = 6;
    // This is the only link to state 2 of BIFFDLG. That state's list therefore reads OVERDLG:0.0
    // when both dialogues are loaded and is empty when BIFFDLG is loaded alone.
    t00.next_dialogue = "BIFFDLG";
    t00.next_state = 2;
    fx::DlgTransition t01;
    t01.reply = 3;
    t01.action = "EscapeArea()";
    t01.terminates = true;
    s0.transitions = {t00, t01};
    d.states = {s0};
    return d;
  }

  DlgGame() {
    std::vector<fx::TlkEntry> male = {fx::tlk_text("<NO TEXT>"),
                                      fx::tlk_text("Hello there."),
                                      fx::tlk_text("Goodbye.", "BYE01"),
                                      fx::tlk_text("Well met, my lord."),
                                      fx::tlk_text("Quest updated: the missing ring."),
                                      fx::tlk_text("Hello there."),
                                      fx::tlk_text("Tell me more.")};
    // Both tables keep the same length and order because one string number selects the entry in
    // each. Only entry 3 differs, so it is the only one expected in two forms; where the forms are
    // equal, the text appears once.
    std::vector<fx::TlkEntry> female = male;
    female[3].text = "Well met, my lady.";
    dir.write("dialog.tlk", fx::tlk_file(male));
    dir.write("dialogf.tlk", fx::tlk_file(female));
    fx::Dlg shadowed;  // the archived OVERDLG: never read
    // Five blank states make a mix-up visible: if the archived copy were read instead of the one
    // in override, OVERDLG.D could not match the single state with texts that the tests expect.
    shadowed.states.resize(5);
    // The archive is built in memory first because the key file written below records its size.
    const std::string biff = fx::biff_file({{fx::restype::DLG, fx::dlg_file(biffdlg())},
                                            {fx::restype::DLG, fx::dlg_file(shadowed)}});
    dir.write("data/DLGS.bif", biff);
    // The second number of each locator is the place of the file in the biff_file list above, so
    // the two lists have to keep the same order. The BIFF's path is stored with a backslash, while
    // the file sits under data/ and the messages show it with forward slashes.
    dir.write("chitin.key",
              fx::key_file({{"data\\DLGS.bif", static_cast<uint32_t>(biff.size()), 1}},
                           {{"BIFFDLG", fx::restype::DLG, fx::file_locator(0, 0)},
                            {"OVERDLG", fx::restype::DLG, fx::file_locator(0, 1)}}));
    dir.write("override/OVERDLG.DLG", fx::dlg_file(overdlg()));
  }

  RunResult kavix(const std::vector<std::string>& args) const { return run_kavix(dir.path(), args); }
  std::string file(const std::string& name) const { return read_file(dir / name); }
  bool exists(const std::string& name) const { return fs::exists(dir / name); }
};

// What a run prints up to its first DLG message.
const std::string kGameLoaded =
    "[kavix] Kavix version 97\n"
    "[./chitin.key] 1 BIFFs, 2 resources\n"
    "[./dialog.tlk] 7 string entries\n"
    "[./dialogf.tlk] 7 string entries\n";

// Builds the comment block a D file starts with when both string tables are loaded from the game.
// The base goes into the argument line with .DLG added, so it can carry a directory, as in
// "./SUB/NESTED". The final empty line belongs to the block, which lets callers append the text
// from BEGIN onwards directly.
std::string header(const std::string& base, const std::string& source) {
  return "// creator  : kavix (version 97)\n"
         "// argument : " + base + ".DLG\n"
         "// game     : .\n"
         "// source   : " + source + "\n"
         "// dialog   : ./dialog.tlk\n"
         "// dialogF  : ./dialogf.tlk\n\n";
}

// The body of BIFFDLG.D without options, valid only when OVERDLG is loaded too, since state 2
// lists a link from it. An entry such as 1.1 means state 1, transition 1, both counted from 0.
// State 0 has trigger index 1 and state 1 has index 0, so state 1 is tried first although it is
// printed second; that mismatch brings up the warning block and the note on state 0.
const std::string kBiffD =
    "BEGIN ~BIFFDLG~\n"
    "//////////////////////////////////////////////////\n"
    "// WARNING: this file contains non-trivial WEIGHTs\n"
    "//////////////////////////////////////////////////\n"
    "\nIF WEIGHT #1 /* Triggers after states #: 1 even though they appear after this state */\n"
    "~NumTimesTalkedTo(0)\n~ THEN BEGIN 0 // from: 1.1\n"
    "  SAY #1 /* ~Hello there.~ */\n"
    "  IF ~Global(\"ring\",\"GLOBAL\",0)\n~ THEN REPLY #6 /* ~Tell me more.~ */ DO "
    "~SetGlobal(\"ring\",\"GLOBAL\",1)\n~ GOTO 1\n"
    "  IF ~~ THEN REPLY #2 /* ~Goodbye.~ [BYE01] */ JOURNAL #4 /* ~Quest updated: the missing ring.~ */ "
    "FLAGS 256 EXIT\n"
    "END\n"
    "\nIF WEIGHT #0 ~True()\n~ THEN BEGIN 1 // from: 0.0\n"
    "  SAY #3 /* ~Well met, my lord.~ ~Well met, my lady.~ */\n"
    "  IF ~~ THEN REPLY #99 /* <Invalid Strref 99> */ EXTERN ~OVERDLG~ 0\n"
    "  IF ~~ THEN GOTO 0\n"
    "END\n"
    "\nIF ~~ THEN BEGIN 2 // from: OVERDLG:0.0\n"
    "  SAY #5 /* ~Hello there.~ */\n"
    "  IF ~~ THEN REPLY #1 /* ~Hello there.~ */ EXIT\n"
    "END\n";

// The body of OVERDLG.D with BIFFDLG loaded as well. Tests that load OVERDLG alone reuse it after
// cutting the link down to an empty "// from:".
const std::string kOverD =
    "BEGIN ~OVERDLG~ 1 // non-zero flags may indicate non-pausing dialogue\n"
    "\nIF ~~ THEN BEGIN 0 // from: BIFFDLG:1.0\n"
    "  SAY #4 /* ~Quest updated: the missing ring.~ */\n"
    "  IF ~~ THEN REPLY #6 /* ~Tell me more.~ */ EXTERN ~BIFFDLG~ 2\n"
    "  IF ~~ THEN REPLY #3 /* ~Well met, my lord.~ ~Well met, my lady.~ */ DO ~EscapeArea()~ EXIT\n"
    "END\n";

TEST(DlgToD, BothDialoguesWithTheirHeadersAndLinks) {
  DlgGame game;
  // The second name is given in lower case and still comes out as OVERDLG in messages, file name
  // and BEGIN line.
  RunResult r = game.kavix({"BIFFDLG.DLG", "overdlg.dlg"});
  EXPECT_EQ(r.code, 0);
  // The last DLG argument is handled first; both are loaded before either is printed, so each
  // D file shows the links from the other.
  EXPECT_EQ(r.out, kGameLoaded +
                       "[OVERDLG.DLG] loaded\n"
                       "[./data/DLGS.bif] " + std::to_string(fs::file_size(game.dir / "data/DLGS.bif")) +
                       " bytes, 2 file entries, 0 tileset entries\n"
                       "[BIFFDLG.DLG] loaded\n"
                       "[./OVERDLG.D] created from [OVERDLG.DLG]\n"
                       "[./BIFFDLG.D] created from [BIFFDLG.DLG]\n");
  // The source line tells where each dialogue was found: the archive for this one, the file in
  // override for the next.
  EXPECT_EQ(game.file("BIFFDLG.D"), header("BIFFDLG", "./data/DLGS.bif") + kBiffD);
  EXPECT_EQ(game.file("OVERDLG.D"), header("OVERDLG", "./override/OVERDLG.DLG") + kOverD);
  // Without --trans no translation file may appear.
  EXPECT_FALSE(game.exists("BIFFDLG.TRA"));
}

TEST(DlgToD, TranslationFilesShareTheirNumbersAcrossTheRun) {
  DlgGame game;
  RunResult r = game.kavix({"BIFFDLG.DLG", "OVERDLG.DLG", "--trans", "--noheader"});
  EXPECT_EQ(r.code, 0);
  // The position found here is the starting point of the next search, so the test also proves that
  // the OVERDLG files are finished before the BIFFDLG ones. That order decides which dialogue
  // hands out the first numbers.
  const size_t created = r.out.find("[./OVERDLG.TRA] created as translation file\n[./OVERDLG.D] created from");
  EXPECT_NE(created, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[./BIFFDLG.TRA] created as translation file\n[./BIFFDLG.D] created from", created),
            std::string::npos)
      << r.out;
  // Numbers are handed out in the order the strings are met: string 4 in SAY becomes @1, then the
  // replies 6 and 3 become @2 and @3. The TRA file holds both forms of string 3, while the comment
  // in the D file shows only the first.
  EXPECT_EQ(game.file("OVERDLG.TRA"),
            "// OVERDLG translation file\n"
            "@1   = ~Quest updated: the missing ring.~\n"
            "@2   = ~Tell me more.~\n"
            "@3   = ~Well met, my lord.~ ~Well met, my lady.~\n");
  EXPECT_EQ(game.file("OVERDLG.D"),
            "BEGIN ~OVERDLG~ 1 // non-zero flags may indicate non-pausing dialogue\n"
            "\nIF ~~ THEN BEGIN 0 // from: BIFFDLG:1.0\n"
            "  SAY @1 /* ~Quest updated: the missing ring.~ #4 */\n"
            "  IF ~~ THEN REPLY @2 /* ~Tell me more.~ #6 */ EXTERN ~BIFFDLG~ 2\n"
            "  IF ~~ THEN REPLY @3 /* ~Well met, my lord.~ #3 */ DO ~EscapeArea()~ EXIT\n"
            "END\n");
  // Numbers given in OVERDLG are reused; string 5 has the text of string 1 and shares its number.
  EXPECT_EQ(game.file("BIFFDLG.TRA"),
            "// BIFFDLG translation file\n"
            "@4   = ~Hello there.~\n"
            "@5   = ~Goodbye.~ [BYE01]\n");
  const std::string d = game.file("BIFFDLG.D");
  // Each fragment is looked up on its own, so their order is not checked. String 99 has no text to
  // translate; it keeps its # form and uses up no number.
  for (const char* line : {
           "  SAY @4 /* ~Hello there.~ #1 */\n",
           "~ THEN REPLY @2 /* ~Tell me more.~ #6 */ DO ~SetGlobal(\"ring\",\"GLOBAL\",1)\n~ GOTO 1\n",
           "  IF ~~ THEN REPLY @5 /* ~Goodbye.~ [BYE01] #2 */ JOURNAL @1 /* ~Quest updated: the missing ring.~ #4 */ "
           "FLAGS 256 EXIT\n",
           "  SAY @3 /* ~Well met, my lord.~ #3 */\n",
           "  IF ~~ THEN REPLY #99 /* <Invalid Strref 99> */ EXTERN ~OVERDLG~ 0\n",
           "  SAY @4 /* ~Hello there.~ #5 */\n  IF ~~ THEN REPLY @4 /* ~Hello there.~ #1 */ EXIT\n",
       })
    EXPECT_THAT(d, HasSubstr(line)) << line << "\n" << d;
  EXPECT_THAT(d, StartsWith("BEGIN ~BIFFDLG~\n")) << d;
}

// With a TRA file the strings are @ numbers whatever --text says.
TEST(DlgToD, TextIsIgnoredWithATranslationFile) {
  // Both cases expect these same entries. They differ in the heading line above them, which
  // --nocom removes along with the comments in the D file.
  const std::string tra =
      "@1   = ~Quest updated: the missing ring.~\n"
      "@2   = ~Tell me more.~\n"
      "@3   = ~Well met, my lord.~ ~Well met, my lady.~\n";
  struct Case {
    std::vector<std::string> options;
    std::string tra, d;
  } cases[] = {
      {{"--text", "--noheader"}, "// OVERDLG translation file\n" + tra,
       "BEGIN ~OVERDLG~ 1 // non-zero flags may indicate non-pausing dialogue\n"
       "\nIF ~~ THEN BEGIN 0 // from:\n"
       "  SAY @1 /* ~Quest updated: the missing ring.~ #4 */\n"
       "  IF ~~ THEN REPLY @2 /* ~Tell me more.~ #6 */ EXTERN ~BIFFDLG~ 2\n"
       "  IF ~~ THEN REPLY @3 /* ~Well met, my lord.~ #3 */ DO ~EscapeArea()~ EXIT\n"
       "END\n"},
      {{"--text", "--nocom"}, tra,
       "BEGIN ~OVERDLG~ 1\n"
       "\nIF ~~ THEN BEGIN 0\n"
       "  SAY @1\n"
       "  IF ~~ THEN REPLY @2 EXTERN ~BIFFDLG~ 2\n"
       "  IF ~~ THEN REPLY @3 DO ~EscapeArea()~ EXIT\n"
       "END\n"},
  };
  for (const Case& c : cases) {
    DlgGame game;
    // The options go in front and the DLG name comes last. In both cases options[0] is --text, so
    // options[1] serves as the label in failure messages.
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--trans", "OVERDLG.DLG"});
    RunResult r = game.kavix(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(game.file("OVERDLG.TRA"), c.tra) << c.options[1];
    EXPECT_EQ(game.file("OVERDLG.D"), c.d) << c.options[1];
  }
}

TEST(DlgToD, TransrefWithoutComments) {
  DlgGame game;
  RunResult r = game.kavix({"OVERDLG.DLG", "--trans", "--transref", "--nocom"});
  EXPECT_EQ(r.code, 0);
  // With --transref an entry refers to the string number and carries the text in a comment. Those
  // comments stay even under --nocom, which drops only the heading of the TRA file and the
  // comments of the D file.
  EXPECT_EQ(game.file("OVERDLG.TRA"),
            "@1   = #4 /* ~Quest updated: the missing ring.~ */\n"
            "@2   = #6 /* ~Tell me more.~ */\n"
            "@3   = #3 /* ~Well met, my lord.~ ~Well met, my lady.~ */\n");
  // No header either: it is a comment.
  EXPECT_EQ(game.file("OVERDLG.D"),
            "BEGIN ~OVERDLG~ 1\n"
            "\nIF ~~ THEN BEGIN 0\n"
            "  SAY @1\n"
            "  IF ~~ THEN REPLY @2 EXTERN ~BIFFDLG~ 2\n"
            "  IF ~~ THEN REPLY @3 DO ~EscapeArea()~ EXIT\n"
            "END\n");
}

TEST(DlgToD, CommentOptions) {
  struct Case {
    std::vector<std::string> options;
    std::string d;
  } cases[] = {
      {{"--nocom"},
       "BEGIN ~BIFFDLG~\n"
       "\nIF WEIGHT #1 ~NumTimesTalkedTo(0)\n~ THEN BEGIN 0\n"
       "  SAY #1\n"
       "  IF ~Global(\"ring\",\"GLOBAL\",0)\n~ THEN REPLY #6 DO ~SetGlobal(\"ring\",\"GLOBAL\",1)\n~ GOTO 1\n"
       "  IF ~~ THEN REPLY #2 JOURNAL #4 FLAGS 256 EXIT\n"
       "END\n"
       "\nIF WEIGHT #0 ~True()\n~ THEN BEGIN 1\n"
       "  SAY #3\n"
       "  IF ~~ THEN REPLY #99 EXTERN ~OVERDLG~ 0\n"
       "  IF ~~ THEN GOTO 0\n"
       "END\n"
       "\nIF ~~ THEN BEGIN 2\n"
       "  SAY #5\n"
       "  IF ~~ THEN REPLY #1 EXIT\n"
       "END\n"},
      {{"--text", "--nocom"},
       "BEGIN ~BIFFDLG~\n"
       "\nIF WEIGHT #1 ~NumTimesTalkedTo(0)\n~ THEN BEGIN 0\n"
       "  SAY ~Hello there.~\n"
       "  IF ~Global(\"ring\",\"GLOBAL\",0)\n~ THEN REPLY ~Tell me more.~ DO ~SetGlobal(\"ring\",\"GLOBAL\",1)\n~ "
       "GOTO 1\n"
       "  IF ~~ THEN REPLY ~Goodbye.~ [BYE01] JOURNAL ~Quest updated: the missing ring.~ FLAGS 256 EXIT\n"
       "END\n"
       "\nIF WEIGHT #0 ~True()\n~ THEN BEGIN 1\n"
       "  SAY ~Well met, my lord.~ ~Well met, my lady.~\n"
       "  IF ~~ THEN REPLY <Invalid Strref 99> EXTERN ~OVERDLG~ 0\n"
       "  IF ~~ THEN GOTO 0\n"
       "END\n"
       "\nIF ~~ THEN BEGIN 2\n"
       "  SAY ~Hello there.~\n"
       "  IF ~~ THEN REPLY ~Hello there.~ EXIT\n"
       "END\n"},
      // Without the other dialogue loaded, only the links of this one appear.
      {{"--text", "--noheader"},
       "BEGIN ~BIFFDLG~\n"
       "//////////////////////////////////////////////////\n"
       "// WARNING: this file contains non-trivial WEIGHTs\n"
       "//////////////////////////////////////////////////\n"
       "\nIF WEIGHT #1 /* Triggers after states #: 1 even though they appear after this state */\n"
       "~NumTimesTalkedTo(0)\n~ THEN BEGIN 0 // from: 1.1\n"
       "  SAY ~Hello there.~ /* #1 */\n"
       "  IF ~Global(\"ring\",\"GLOBAL\",0)\n~ THEN REPLY ~Tell me more.~ /* #6 */ DO "
       "~SetGlobal(\"ring\",\"GLOBAL\",1)\n~ GOTO 1\n"
       "  IF ~~ THEN REPLY ~Goodbye.~ [BYE01] /* #2 */ JOURNAL ~Quest updated: the missing ring.~ /* #4 */ "
       "FLAGS 256 EXIT\n"
       "END\n"
       "\nIF WEIGHT #0 ~True()\n~ THEN BEGIN 1 // from: 0.0\n"
       "  SAY ~Well met, my lord.~ ~Well met, my lady.~ /* #3 */\n"
       "  IF ~~ THEN REPLY <Invalid Strref 99> /* #99 */ EXTERN ~OVERDLG~ 0\n"
       "  IF ~~ THEN GOTO 0\n"
       "END\n"
       "\nIF ~~ THEN BEGIN 2 // from:\n"
       "  SAY ~Hello there.~ /* #5 */\n"
       "  IF ~~ THEN REPLY ~Hello there.~ /* #1 */ EXIT\n"
       "END\n"},
  };
  for (const Case& c : cases) {
    DlgGame game;
    std::vector<std::string> args = c.options;
    args.push_back("BIFFDLG.DLG");
    RunResult r = game.kavix(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(game.file("BIFFDLG.D"), c.d) << c.options[0];
  }

  // --nofrom: the comments stay, the link lists go, even with both dialogues loaded.
  DlgGame game;
  game.kavix({"BIFFDLG.DLG", "OVERDLG.DLG", "--nofrom"});
  std::string expected = header("BIFFDLG", "./data/DLGS.bif") + kBiffD;
  // Each piece occurs once in the text, so erasing its first match is enough. The leading space is
  // part of the piece; otherwise the BEGIN lines would end in a blank.
  for (const char* from : {" // from: 1.1", " // from: 0.0", " // from: OVERDLG:0.0"})
    expected.erase(expected.find(from), std::string(from).size());
  EXPECT_EQ(game.file("BIFFDLG.D"), expected);
}

TEST(DlgToD, OutputNames) {
  DlgGame game;
  // Both target directories are made before the run, since a D file in a directory that does not
  // exist ends in an error, as the Failures test shows.
  fs::create_directories(game.dir / "out");
  fs::create_directories(game.dir / "here");
  // The last DLG argument takes the first --dout; plain names go into --out, others stay as given.
  RunResult r = game.kavix({"BIFFDLG.DLG", "OVERDLG.DLG", "--out", "out", "--dout", "a.d", "--dout", "./here/b.dd",
                            "--trans"});
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.out, HasSubstr("[out/a.TRA] created as translation file\n[out/a.d] created from [OVERDLG.DLG]\n"))
      << r.out;
  EXPECT_THAT(r.out,
              HasSubstr("[./here/b.TRA] created as translation file\n[./here/b.dd] created from [BIFFDLG.DLG]\n"))
      << r.out;
  // The header is skipped by searching for BEGIN. The 15 characters compared are exactly "BEGIN
  // ~OVERDLG~", enough to tell which dialogue went into which file.
  EXPECT_EQ(game.file("out/a.d").substr(game.file("out/a.d").find("BEGIN")).substr(0, 15), "BEGIN ~OVERDLG~");
  EXPECT_EQ(game.file("here/b.dd").substr(game.file("here/b.dd").find("BEGIN")).substr(0, 15), "BEGIN ~BIFFDLG~");
  EXPECT_TRUE(game.exists("out/a.TRA"));
  EXPECT_TRUE(game.exists("here/b.TRA"));

  // Without --dout the D file is named after the DLG, in --out. Alone, OVERDLG's state has no
  // links, and still its empty list.
  r = game.kavix({"overdlg.dlg", "--out", "out"});
  EXPECT_THAT(r.out, HasSubstr("[out/OVERDLG.D] created from [OVERDLG.DLG]\n")) << r.out;
  std::string alone = kOverD;
  const std::string linked = " // from: BIFFDLG:1.0";
  alone.replace(alone.find(linked), linked.size(), " // from:");
  EXPECT_EQ(game.file("out/OVERDLG.D"), header("OVERDLG", "./override/OVERDLG.DLG") + alone);
}

// --dout names that say where they live are used as given; the TRA name replaces or adds the
// extension of the last component only.
TEST(DlgToD, MoreOutputNames) {
  struct Case {
    std::string dout;  // "@" stands for the game directory's absolute path
    std::string d, tra;
  };
  // The TRA name comes from the D name: x.d gives x.TRA, and noext gives noext.TRA. In
  // "./my.dir/noext" the only dot after the leading one belongs to the directory, so cutting at
  // the last dot would wrongly give "./my.TRA". Of these names only the bare "noext" is moved into
  // --out.
  std::vector<Case> cases = {
      {"@/abs/x.d", "@/abs/x.d", "@/abs/x.TRA"},
      {".\\my.dir\\x.d", ".\\my.dir\\x.d", ".\\my.dir\\x.TRA"},  // "\" separates: written in my.dir
      {"noext", "out/noext", "out/noext.TRA"},
      {"./my.dir/noext", "./my.dir/noext", "./my.dir/noext.TRA"},
  };
#ifndef _WIN32
  // A plain file name here; on Windows it names a drive.
  cases.push_back({"c:x.d", "c:x.d", "c:x.TRA"});
#endif
  for (const Case& c : cases) {
    DlgGame game;
    fs::create_directories(game.dir / "out");
    fs::create_directories(game.dir / "abs");
    fs::create_directories(game.dir / "my.dir");
    // Fills in the absolute path, which is known only once the game exists. The result is used
    // both as the argument and in the expected messages, which repeat the name as given,
    // backslashes included.
    auto in_game = [&](std::string n) {
      if (n[0] == '@') n = std::string(game.dir.path()) + n.substr(1);
      return n;
    };
    RunResult r = game.kavix({"OVERDLG.DLG", "--out", "out", "--dout", in_game(c.dout), "--trans", "--noheader"});
    EXPECT_EQ(r.code, 0);
    const std::string messages = "[" + in_game(c.tra) + "] created as translation file\n[" + in_game(c.d) +
                                 "] created from [OVERDLG.DLG]\n";
    EXPECT_THAT(r.out, HasSubstr(messages)) << c.dout << "\n" << r.out;
    // Turns an expected name into the path to read back. Backslashes become slashes first, so
    // ".\my.dir\x.d" is looked for inside my.dir, and relative names are taken from the game
    // directory.
    auto on_disk = [&](std::string n) {
      std::replace(n.begin(), n.end(), '\\', '/');
      return n[0] == '@' ? in_game(n) : std::string(game.dir / n);
    };
    const std::string d_file = on_disk(c.d);
    const std::string tra_file = on_disk(c.tra);
    EXPECT_THAT(read_file(d_file), StartsWith("BEGIN ~OVERDLG~ 1")) << c.dout;
    EXPECT_THAT(read_file(tra_file), StartsWith("// OVERDLG translation file\n@1   = ")) << c.dout;
  }
}

// A DLG argument with a directory part: read from there, named and written after its last
// component, the argument line showing it as given (upper-cased).
TEST(DlgToD, ArgumentWithADirectory) {
  struct Case {
    // A leading "./" makes the first argument a path of its own, found at ./SUB/NESTED.DLG.
    // Without it the second is looked up in the game and found below override. The files are
    // written in upper case because that is the form the lower-case arguments are turned into.
    std::string argument, file, argument_line, source, out, d;
  } cases[] = {
      {"./sub/nested.dlg", "SUB/NESTED.DLG", "./SUB/NESTED", "./SUB/NESTED.DLG", ".", "./NESTED.D"},
      {"sub/nested.dlg", "override/SUB/NESTED.DLG", "SUB/NESTED", "./override/SUB/NESTED.DLG", "out", "out/NESTED.D"},
  };
  for (const Case& c : cases) {
    DlgGame game;
    fs::create_directories(game.dir / "out");
    game.dir.write(c.file, fx::dlg_file(DlgGame::overdlg()));
    RunResult r = game.kavix({c.argument, "--out", c.out});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("[NESTED.DLG] loaded\n[" + c.d + "] created from [NESTED.DLG]\n"))
        << c.argument << "\n" << r.out;
    std::string body = kOverD;
    // Only the name on the BEGIN line changes, 7 being the length of "OVERDLG". The EXTERN to
    // BIFFDLG stays, as the dialogue's content is the same.
    body.replace(body.find("OVERDLG"), 7, "NESTED");
    const std::string linked = " // from: BIFFDLG:1.0";
    body.replace(body.find(linked), linked.size(), " // from:");
    EXPECT_EQ(game.file(c.d), header(c.argument_line, c.source) + body) << c.argument;
  }
}

// The header names the tables the run used, also when there are none.
TEST(DlgToD, HeaderWithoutSomeGameFiles) {
  // One form per string is also what a run gives when no female table is in use, so string 3 loses
  // its second text here compared with kOverD.
  const std::string kOverTexts =  // OVERDLG's state when every string has one form
      "\nIF ~~ THEN BEGIN 0 // from:\n"
      "  SAY #4 /* ~Quest updated: the missing ring.~ */\n"
      "  IF ~~ THEN REPLY #6 /* ~Tell me more.~ */ EXTERN ~BIFFDLG~ 2\n"
      "  IF ~~ THEN REPLY #3 /* ~Well met, my lord.~ */ DO ~EscapeArea()~ EXIT\n"
      "END\n";
  const std::string kBegin = "BEGIN ~OVERDLG~ 1 // non-zero flags may indicate non-pausing dialogue\n";
  // A missing female table reads "(none)" within a game, while --nogame has its own wording for
  // each line. With no table at all, every string number in the D file turns into an <Invalid
  // Strref> comment, though the numbers themselves are kept. The source path follows --search as
  // typed, without a leading "./".
  struct Case {
    const char* what;
    bool female;  // dialogf.tlk present
    std::vector<std::string> args;
    std::string d;
  } cases[] = {
      {"no DIALOGF.TLK", false, {"OVERDLG.DLG"},
       "// creator  : kavix (version 97)\n"
       "// argument : OVERDLG.DLG\n"
       "// game     : .\n"
       "// source   : ./override/OVERDLG.DLG\n"
       "// dialog   : ./dialog.tlk\n"
       "// dialogF  : (none)\n\n" +
           kBegin + kOverTexts},
      {"--nogame", true, {"--nogame", "--search", "override", "OVERDLG.DLG"},
       "// creator  : kavix (version 97)\n"
       "// argument : OVERDLG.DLG\n"
       "// game     :  -- NO GAME -- \n"
       "// source   : override/OVERDLG.DLG\n"
       "// dialog   :  -- NO DIALOG.TLK -- \n"
       "// dialogF  :  -- NO DIALOGF.TLK -- \n\n" +
           kBegin +
           "\nIF ~~ THEN BEGIN 0 // from:\n"
           "  SAY #4 /* <Invalid Strref 4> */\n"
           "  IF ~~ THEN REPLY #6 /* <Invalid Strref 6> */ EXTERN ~BIFFDLG~ 2\n"
           "  IF ~~ THEN REPLY #3 /* <Invalid Strref 3> */ DO ~EscapeArea()~ EXIT\n"
           "END\n"},
      {"--nogame --tlkin", true,
       {"--nogame", "--tlkin", "dialog.tlk", "--ftlkin", "dialogf.tlk", "--search", "override", "OVERDLG.DLG"},
       "// creator  : kavix (version 97)\n"
       "// argument : OVERDLG.DLG\n"
       "// game     :  -- NO GAME -- \n"
       "// source   : override/OVERDLG.DLG\n"
       "// dialog   : dialog.tlk\n"
       "// dialogF  :  -- NO DIALOGF.TLK -- \n\n" +
           kBegin + kOverTexts},
  };
  for (const Case& c : cases) {
    DlgGame game;
    // The constructor writes both tables, so the case without a female one has to remove it before
    // the run.
    if (!c.female) fs::remove(game.dir / "dialogf.tlk");
    RunResult r = game.kavix(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("[./OVERDLG.D] created from [OVERDLG.DLG]\n")) << c.what << "\n" << r.out;
    EXPECT_EQ(game.file("OVERDLG.D"), c.d) << c.what;
  }
}

TEST(DlgToD, Failures) {
  DlgGame game;
  // A DLG that is not in the game stops the run before any D file is written.
  RunResult r = game.kavix({"BIFFDLG.DLG", "MISSING.DLG"});
  EXPECT_EQ(r.code, 3);
  // The three messages have to come in this order, since each search starts where the one before
  // matched. The ASSERTs end the test on a miss, because the position would then be no use as a
  // starting point.
  const size_t loading = r.out.find("ERROR: problem loading [MISSING]: ");
  ASSERT_NE(loading, std::string::npos) << r.out;
  const size_t handling = r.out.find("ERROR: problem handling [MISSING]: ", loading);
  ASSERT_NE(handling, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n\nERROR: ", handling), std::string::npos) << r.out;
  EXPECT_FALSE(game.exists("BIFFDLG.D"));
  EXPECT_FALSE(game.exists("MISSING.D"));

  // A D file that cannot be opened is reported with both names.
  r = game.kavix({"OVERDLG.DLG", "--dout", "./nowhere/x.d"});
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem creating [./nowhere/x.d] from [OVERDLG]: ")) << r.out;

  // A damaged DLG is reported and printed as the empty dialogue; the run goes on.
  game.dir.write("override/BROKEN.DLG", "DLG V1.0" + std::string(20, '\0'));
  std::string bad = fx::dlg_file(DlgGame::overdlg());
  // Overwrites the 32-bit value 4 bytes into state 0 with the largest positive signed number, far
  // beyond anything this small file holds. The layout is taken from the same dialogue as the bytes
  // in bad, so the offset fits.
  fx::put32_at(bad, fx::dlg_layout(DlgGame::overdlg()).states + 4, 0x7FFFFFFF);
  game.dir.write("override/BADSTATE.DLG", bad);
  r = game.kavix({"BROKEN.DLG", "BADSTATE.DLG", "--noheader"});
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem loading state 0: ")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[BADSTATE.DLG] loaded\n")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("WARNING: BROKEN is not a valid DLG file (too small)[BROKEN.DLG] loaded\n")) << r.out;
  // An ERROR after an empty line is how the run with the missing DLG ended above; its absence here
  // shows that neither damaged file stopped this run.
  EXPECT_THAT(r.out, Not(HasSubstr("\n\nERROR: "))) << r.out;
  EXPECT_EQ(game.file("BROKEN.D"), "BEGIN ~BROKEN~\n");
  // The dialogue was made with flags 1, yet no 1 follows the name: one bad state empties the whole
  // dialogue, flags included, and does not just drop that state.
  EXPECT_EQ(game.file("BADSTATE.D"), "BEGIN ~BADSTATE~\n");
}

}  // namespace
}  // namespace kavix::testing
