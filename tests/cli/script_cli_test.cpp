// Compiling BAF files and decompiling BCS files as a user does it, on a small game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "idsfiles.h"
#include "process.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fx = kavix::fixture;

// Builds a resource of `size` bytes: an 8-character signature, zeros, and a string number at
// `off`. `sig` must be exactly 8 characters or the total is wrong, and a `size` below 8 would wrap
// around in the unsigned subtraction. With "ITM V1  " and 0x72 the result is 114 bytes.
std::string with_strref(const char* sig, size_t size, size_t off, uint32_t strref) {
  std::string b = std::string(sig) + std::string(size - 8, '\0');
  fx::put32_at(b, off, strref);
  return b;
}

// The fixture IDS set (partly encrypted) in the archive, a creature, an item, a spell.
class Scripts : public ::testing::Test {
 protected:
  // The string numbers index the list of texts passed below, so GUARD01 is named by 1 (Captain
  // Rhal), SWORD01 by 2 (Long Sword) and SPWI101 by 3 (Magic Missile). The name sits at offset 12
  // in the creature and the item but at 8 in the spell. Reordering the texts changes the `//
  // ~...~` comments the tests expect.
  void SetUp() override {
    std::vector<fx::GameResource> res = fx::ids_resources();
    res.push_back({"GUARD01", fx::restype::CRE, with_strref("CRE V1.0", 0x2D4, 12, 1)});
    res.push_back({"SWORD01", fx::restype::ITM, with_strref("ITM V1  ", 0x72, 12, 2)});
    res.push_back({"SPWI101", fx::restype::SPL, with_strref("SPL V1  ", 0x72, 8, 3)});
    fx::write_script_game(game.path(), res,
                          {fx::tlk_text("<NO TEXT>"), fx::tlk_text("Captain Rhal"), fx::tlk_text("Long Sword"),
                           fx::tlk_text("Magic Missile")});
    // The `--out` directory that the helper passes on each run.
    std::filesystem::create_directories(work / "out");
  }
  // Runs the program in `work` on the game in `game`. `args` is taken by value, so the common
  // options go in front of a copy and a test may add options of its own after them.
  RunResult kavix(std::vector<std::string> args) {
    args.insert(args.begin(), {"--game", game.path(), "--out", "out"});
    RunOptions opt;
    opt.env["TERM"] = "xterm";
    return run_kavix(work.path(), args, opt);
  }
  bool exists(const std::string& rel) { return std::filesystem::exists(work / rel); }

  // Input and output live apart from the game, so a file written to `work` is no game resource.
  // Each test gets a fresh pair, as gtest builds a new fixture object per test.
  TempDir game{"kavix-game"};
  TempDir work{"kavix-work"};
};

const std::string E = "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n";                // the empty object
// The eighth number starts the chain of object functions, innermost first: 1 alone is Myself, "1
// 10" is NearestEnemyOf(Myself) and "1 5" is LastSeenBy(Myself).
const std::string kMyself = "OB\n0 0 0 0 0 0 0 1 0 0 0 0 \"\"OB\n";

// The second block is written on two lines to show that line breaks and indentation in BAF carry
// no meaning; both blocks compile to the same layout.
TEST_F(Scripts, CompilesBafToTheCompiledText) {
  work.write("guard.baf",
             "// The guard at the gate\r\n"
             "IF\r\n"
             "\tSee([PC])\r\n"
             "\t!Global(\"Greeted\",\"LOCALS\",1)\r\n"
             "THEN\r\n"
             "\tRESPONSE #100\r\n"
             "\t\tSetGlobal(\"Greeted\",\"LOCALS\",1)\r\n"
             "\t\tDisplayStringHead(Myself,1)\r\n"
             "\tRESPONSE #50\r\n"
             "\t\tActionOverride(\"guard\",Attack(NearestEnemyOf(Myself)))\r\n"
             "END\r\n"
             "\r\n"
             "IF OR(2) Dead(\"GUARD01\") HasItem(\"SWORD01\",LastSeenBy(Myself))\r\n"
             "THEN RESPONSE #100 CreateCreature(\"GUARD01\",[120.-40],4) END\r\n");
  RunResult r = kavix({"guard.baf"});
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.out, HasSubstr("[guard.baf] parsed\n")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  // In a trigger the third number is the negation flag, so `!Global(...,1)` gives "16388 1 1". The
  // scope goes in front of the variable name: "LOCALS" and "Greeted" become "LOCALSGreeted".
  // ActionOverride leaves no action of its own: "guard" fills the first object of the Attack it
  // wraps, while an ordinary object argument such as Myself goes into the second. CreateCreature
  // puts its plain integer before the point, giving "4 120 -40".
  EXPECT_EQ(read_file(work / "out/guard.bcs"),
            "SC\n"
            "CR\nCO\n"
            "TR\n16392 0 0 0 0 \"\" \"\" OB\n2 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n"
            "TR\n16388 1 1 0 0 \"LOCALSGreeted\" \"\" " + E + "TR\n"
            "CO\nRS\n"
            "RE\n100"
            "AC\n6" + E + E + E + "1 0 0 0 0\"LOCALSGreeted\" \"\" AC\n"
            "AC\n19" + E + kMyself + E + "1 0 0 0 0\"\" \"\" AC\n"
            "RE\n"
            "RE\n50"
            "AC\n3OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"guard\"OB\nOB\n0 0 0 0 0 0 0 1 10 0 0 0 \"\"OB\n" + E +
            "0 0 0 0 0\"\" \"\" AC\n"
            "RE\n"
            "RS\nCR\n"
            "CR\nCO\n"
            "TR\n16385 2 0 0 0 \"\" \"\" " + E + "TR\n"
            "TR\n16393 0 0 0 0 \"GUARD01\" \"\" " + E + "TR\n"
            "TR\n16394 0 0 0 0 \"SWORD01\" \"\" OB\n0 0 0 0 0 0 0 1 5 0 0 0 \"\"OB\nTR\n"
            "CO\nRS\n"
            "RE\n100AC\n10" + E + E + E + "4 120 -40 0 0\"GUARD01\" \"\" AC\nRE\n"
            "RS\nCR\n"
            "SC\n");
}

// The input mixes full and shortened records: triggers without the middle numbers and strings, and
// actions with two, one or no strings. The reader must accept them all in one file.
TEST_F(Scripts, DecompilesBcsWithNamesAndComments) {
  work.write("gate.bcs",
             "SC\nCR\nCO\n"
             "TR\n16385 2 " + E + "TR\n"                                                            // short form
             "TR\n16392 0 3 0 0 \"\" \"\" OB\n255 0 114 0 0 0 0 0 0 0 0 0 \"\"OB\nTR\n"              // flags 3
             "TR\n16392 0 1 0 0 \"\" \"\" OB\n0 0 0 0 0 0 0 0 0 0 0 0 ~guard~OB\nTR\n"
             "TR\n16394 0 0 0 0 \"NOSUCH\" \"\" OB\n0 0 0 0 0 0 0 21 0 0 0 0 \"\"OB\nTR\n"
             "CO\nRS\nRE\n100"
             "AC\n15" + E + "OB\n0 0 0 0 0 0 0 22 0 0 0 0 \"\"OB\n" + E + "0 0 0 0 0\"SWORD01\"AC\n"
             "AC\n21" + E + "OB\n0 0 0 0 0 0 0 1 5 0 0 0 \"\"OB\n" + E + "0 0 0 0 0\"SPWI101\" \"\" AC\n"
             "AC\n3OB\n0 0 0 0 0 0 0 23 0 0 0 0 \"\"OB\nOB\n2 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n" + E +
             "0 0 0 0 0 AC\n"
             "AC\n2" + E + E + E + "5 0 0 0 0AC\n"
             "AC\n18" + E + kMyself + E + "3 0 0 0 0\"\" \"\" AC\n"
             "RE\nRS\nCR\n"
             "CR\nCO\nCO\nRS\nRE\n7RE\nRS\nCR\nSC\n");
  RunResult r = kavix({"gate.bcs"});
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.out, HasSubstr("[gate.bcs] parsed\n")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  // The missing item of a comment is looked up quietly: the console never names it.
  EXPECT_THAT(r.out, Not(HasSubstr("NOSUCH"))) << r.out;
  // OR(2) indents just the two triggers after it, so HasItem is back at two spaces. Flag 1 prints
  // "!", flag 3 does not. In [ENEMY.0.ORC] the inner zero is kept to hold its position and the
  // trailing zeros are dropped. A name that resolves to no text is repeated as its own comment, as
  // with guard and NOSUCH.
  EXPECT_EQ(read_file(work / "out/gate.baf"),
            "IF\n"
            "  OR(2)\n"
            "    See([ENEMY.0.ORC])\n"
            "    !See(\"guard\")  // guard\n"
            "  HasItem(\"NOSUCH\",Player1)  // NOSUCH\n"
            "THEN\n"
            "  RESPONSE #100\n"
            "    GiveItem(\"SWORD01\",Player2)  // ~Long Sword~\n"
            "    SpellRES(\"SPWI101\",LastSeenBy(Myself))  // ~Magic Missile~\n"
            "    ActionOverride(Player3,Attack([PC]))\n"
            "    Wait(5)\n"
            "    DisplayString(Myself,3)  // ~Magic Missile~\n"
            "END\n\n"
            "IF\n"
            "THEN\n"
            "  RESPONSE #7\n"
            "END\n\n");
}

TEST_F(Scripts, BafThroughBcsAndBackIsTheSameText) {
  const std::string text =
      "IF\n"
      "  See([PC.HUMANOID])\n"
      "  !Global(\"Greeted\",\"LOCALS\",1)\n"
      "  OR(3)\n"
      "    Dead(\"GUARD01\")  // ~Captain Rhal~\n"
      "    Class(LastSeenBy(Myself),FIGHTER_MAGE)\n"
      "    StateCheck(NearestEnemyOf(Player1([ENEMY])),STATE_POISONED)\n"
      "  TimeOfDay(NIGHT)\n"
      "THEN\n"
      "  RESPONSE #60\n"
      "    SetGlobal(\"Greeted\",\"LOCALS\",1)\n"
      "    CreateItem(\"SWORD01\",1,0,0)  // ~Long Sword~\n"
      "    ActionOverride(\"guard\",MoveToPoint([512.-64]))\n"
      "    SetGlobalTimer(\"Wait\",\"GLOBAL\",ONE_DAY)\n"
      "  RESPONSE #40\n"
      "    ForceSpell(NearestEnemyOf(Myself),WIZARD_FIREBALL)\n"
      "    ChangeAIScript(\"GUARDX\",AREA)\n"
      "END\n\n"
      "IF\n"
      "  True()\n"
      "THEN\n"
      "END\n\n";
  work.write("round.baf", text);
  // Stops here on failure, since copy_file would throw if there were no compiled file.
  ASSERT_EQ(kavix({"round.baf"}).code, 0);
  std::filesystem::create_directories(work / "again");
  std::filesystem::copy_file(work / "out/round.bcs", work / "again/round.bcs");
  // The result is named after the input's base name and goes to `--out`: again/round.bcs becomes
  // out/round.baf, so the source round.baf stays untouched.
  RunResult r = kavix({"again/round.bcs"});
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  EXPECT_EQ(read_file(work / "out/round.baf"), text);
}

// The arguments put c.bcs between the two BAF files, so the log can show that inputs are grouped
// by type and keep their given order within a group. An empty BAF and an SC pair with nothing
// inside are valid and convert to each other's empty form.
TEST_F(Scripts, InputsAreHandledInOrderAndTimed) {
  work.write("a.baf", "IF True() THEN END");
  work.write("b.baf", "");
  work.write("c.bcs", "SC\nSC\n");
  RunResult r = kavix({"--log", "run.log", "a.baf", "c.bcs", "b.baf"});
  EXPECT_EQ(read_file(work / "out/a.bcs"), "SC\nCR\nCO\nTR\n16386 0 0 0 0 \"\" \"\" " + E + "TR\nCO\nRS\nRS\nCR\nSC\n");
  EXPECT_EQ(read_file(work / "out/b.bcs"), "SC\nSC\n");
  EXPECT_EQ(read_file(work / "out/c.baf"), "");
  const std::string log = read_text(work / "run.log");
  const size_t a = log.find("[a.baf] parsed\n"), b = log.find("[b.baf] parsed\n"), c = log.find("[c.bcs] parsed\n");
  ASSERT_NE(a, std::string::npos) << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);  // every BAF input before the BCS inputs
  EXPECT_THAT(log, HasSubstr("[TRIGGER.IDS] parsed\n"));
  const size_t table = log.find("\n\t\tKavix Timings\n");
  // Must hold before the cut below, as substr throws when given npos. The labels are then searched
  // in the timing table alone, not in the whole log.
  ASSERT_NE(table, std::string::npos) << log;
  const std::string timings = log.substr(table);
  for (const char* label : {"parsing .baf files", "parsing .bcs files", "parsing .ids files"})
    EXPECT_THAT(timings, HasSubstr(label)) << label << "\n" << timings;
}

TEST_F(Scripts, ABafErrorIsReportedWithItsPositionAndNothingIsWritten) {
  work.write("bad.baf", "IF\n  See(Myself)\n  Sea(Myself)\nTHEN END\n");
  work.write("later.baf", "");
  RunResult r = kavix({"bad.baf", "later.baf"});
  EXPECT_EQ(r.code, 3);
  const std::string tail =
      "\n[bad.baf] ERROR PARSE at line 3 column 3-5\nNear Text: Sea\n\t[Sea] not found in TRIGGER.IDS\n"
      "ERROR: parsing [bad.baf]: [bad.baf] parse error at line 3 column 3-5: [Sea] not found in TRIGGER.IDS\n"
      "ERROR: problem loading [bad.baf]: [bad.baf] parse error at line 3 column 3-5: [Sea] not found in "
      "TRIGGER.IDS\n"
      "\nERROR: [bad.baf] parse error at line 3 column 3-5: [Sea] not found in TRIGGER.IDS\n";
  // Without this check a shorter output would make the unsigned subtraction wrap and substr throw,
  // instead of failing with the output shown.
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_FALSE(exists("out/bad.bcs"));
  EXPECT_FALSE(exists("out/later.bcs"));  // the failure ends the run
}

// The name is matched without regard to case, so the message is headed ERROR PARSE but compilation
// goes on and writes the id of See, 16392.
TEST_F(Scripts, WrongCaseIsANoteNotAFailure) {
  work.write("case.baf", "IF see(Myself) THEN END");
  RunResult r = kavix({"case.baf"});
  const size_t note = r.out.find(
      "\n[case.baf] ERROR PARSE at line 1 column 3-5\nNear Text: see\n\t[see] should be [See] (note case)\n\n");
  EXPECT_NE(note, std::string::npos) << r.out;
  EXPECT_GT(r.out.find("[case.baf] parsed\n"), note);
  EXPECT_EQ(read_file(work / "out/case.bcs"),
            "SC\nCR\nCO\nTR\n16392 0 0 0 0 \"\" \"\" " + kMyself + "TR\nCO\nRS\nRS\nCR\nSC\n");
}

TEST_F(Scripts, FailuresOfTheDecompilerAndOfTheFiles) {
  // The first block is good and the second has an id that TRIGGER.IDS lacks. Parsing accepts any
  // number; ids are turned into names only while printing, so the file is reported as parsed
  // before the error.
  work.write("part.bcs", "SC\nCR\nCO\nTR\n16386 0 " + E + "TR\nCO\nRS\nRS\nCR\nCR\nCO\nTR\n30583 0 " + E +
                             "TR\nCO\nRS\nRS\nCR\nSC\n");
  RunResult r = kavix({"part.bcs"});
  const std::string tail =
      "[TRIGGER.IDS] parsed\nERROR: problem loading [part.bcs]: 30583 is not in TRIGGER.IDS\n\n"
      "ERROR: 30583 is not in TRIGGER.IDS\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_THAT(r.out, HasSubstr("[part.bcs] parsed\n"));
  // What was printed before the failure stays.
  EXPECT_EQ(read_file(work / "out/part.baf"), "IF\n  True()\nTHEN\nEND\n\nIF\n  ");

  // Keywords must be upper case. This fails while reading, before any printing starts, so unlike
  // part.bcs it leaves no output file.
  work.write("lower.bcs", "sc\nsc\n");
  r = kavix({"lower.bcs"});
  EXPECT_THAT(r.out,
              HasSubstr("\n[lower.bcs] ERROR LEXER at line 1 column 0-1\nNear Text: sc\n\tinvalid keyword [sc]\n"
                        "ERROR: parsing [lower.bcs]: [lower.bcs] lexer error at line 1 column 0-1: invalid keyword "
                        "[sc]\nERROR: problem loading [lower.bcs]: [lower.bcs] lexer error at line 1 column 0-1: "
                        "invalid keyword [sc]\n"))
      << r.out;
  EXPECT_FALSE(exists("out/lower.baf"));

  r = kavix({"missing.baf"});
  EXPECT_THAT(r.out,
              HasSubstr("ERROR: parsing [missing.baf]: cannot open [missing.baf]: No such file or directory\n"
                        "ERROR: problem loading [missing.baf]: cannot open [missing.baf]: No such file or directory\n"))
      << r.out;
}

// Calls the binary directly because the fixture's helper would add `--game`; the directory, TERM
// and `--out` are therefore set here. The missing IDS file is reported first, and then the names
// looked up in it count as not found.
TEST_F(Scripts, WithoutAGameTheIdsFilesAreMissing) {
  work.write("t.baf", "IF True() THEN END");
  RunOptions opt;
  opt.cwd = work.path();
  opt.env["TERM"] = "xterm";
  RunResult r = run(kavix_binary(), {"--nogame", "--out", "out", "t.baf"}, opt);
  EXPECT_THAT(r.out, HasSubstr("Resource [TRIGGER] [IDS] not found in KEY file:")) << r.out;
  EXPECT_THAT(r.out,
              HasSubstr("\n[t.baf] ERROR PARSE at line 1 column 3-6\nNear Text: True\n\t[True] not found in "
                        "TRIGGER.IDS\n"))
      << r.out;
  EXPECT_FALSE(exists("out/t.bcs"));
}

}  // namespace
}  // namespace kavix::testing

namespace kavix::testing {
namespace {

// SECRET.CRE carries string 3, so opening it for a comment would show as ~Magic Missile~. Both the
// path with directories and the one with ".." must instead come back as plain names, while GUARD01
// proves that lookup in the game still works in the same run.
TEST_F(Scripts, CommentsNeverReadFilesOutsideTheGame) {
  work.write("SECRET.CRE", with_strref("CRE V1.0", 0x2D4, 12, 3));
  work.write("names.baf", "IF\n  Dead(\"" + work.file("SECRET") + "\")\n  Dead(\"../SECRET\")\n  Dead(\"GUARD01\")\nTHEN\nEND\n");
  ASSERT_EQ(kavix({"names.baf"}).code, 0);
  RunResult r = kavix({"out/names.bcs"});
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  EXPECT_EQ(read_file(work / "out/names.baf"),
            "IF\n  Dead(\"" + work.file("SECRET") + "\")  // " + work.file("SECRET") +
                "\n  Dead(\"../SECRET\")  // ../SECRET\n  Dead(\"GUARD01\")  // ~Captain Rhal~\nTHEN\nEND\n\n");
}

}  // namespace
}  // namespace kavix::testing
