// --traify and --forceify of D and TP2 sources through the binary: the rewritten text, the TRA
// file, and that what they give compiles (D) or installs (TP2) to the same strings and files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "gamefiles.h"
#include "idsfiles.h"
#include "process.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fx = kavix::fixture;
namespace fs = std::filesystem;

// Converts D and TP2 sources with --traify and --forceify, checks the rewritten text and the TRA
// file exactly, and then shows that source and result are equivalent. Each TraGame is a small game
// whose string table holds repeated texts, which makes the choice of a number visible. For
// dialogues, compile() gathers the files a run writes into a map, so that two runs can be compared
// as a whole; mods are installed in two separate games and the changed files compared. The later
// tests cover refusals, where existing files must stay as they were.
std::string item(uint32_t name) {
  // The eight signature characters and the zeros make 0x72 bytes, 114 in all, which leaves room
  // for the name's string number at 8.
  std::string b = "ITM V1  " + std::string(0x72 - 8, '\0');
  fx::put32_at(b, 0x08, name);
  return b;
}

// dialog.tlk: 0 "<NO TEXT>", 1 "Hello" [HELLO01], 2 "Same", 3 "Same", 4 "Hello",
// 5 "Good day" (female "Good day, my lady").
struct TraGame {
  // Every TraGame has a directory of its own, so a test can build two, install a mod in both and
  // compare the outcome.
  TempDir dir{"kavix-traify"};

  TraGame() {
    // The position in this list is the string number. Entries 1 and 4 share a text but differ in
    // sound, while 2 and 3 are equal in both.
    std::vector<fx::TlkEntry> male = {fx::tlk_text("<NO TEXT>"), fx::tlk_text("Hello", "HELLO01"),
                                      fx::tlk_text("Same"),      fx::tlk_text("Same"),
                                      fx::tlk_text("Hello"),     fx::tlk_text("Good day")};
    // Starting from a copy keeps both tables the same length, so a number means the same entry in
    // each; entry 5 alone differs.
    std::vector<fx::TlkEntry> female = male;
    female[5].text = "Good day, my lady";
    dir.write("dialog.tlk", fx::tlk_file(male));
    dir.write("dialogf.tlk", fx::tlk_file(female));
    dir.write("chitin.key", fx::key_file({}, {}));
    // The key file above is built from empty lists, so the IDS files the scripts need are supplied
    // through override.
    for (const fx::IdsText& f : fx::ids_set()) dir.write("override/" + f.name + ".IDS", f.text);
    fs::create_directories(dir / "mymod/backup");
    dir.write("mymod/a.itm", item(1));
  }

  RunResult kavix(const std::vector<std::string>& args) const { return run_kavix(dir.path(), args); }
  std::string file(const std::string& name) const { return read_file(dir / name); }
  bool exists(const std::string& name) const { return fs::exists(dir / name); }

  // Every file that compiling `inputs` writes: the DLGs and both string tables.
  std::map<std::string, std::string> compile(std::vector<std::string> inputs, const std::string& out) const {
    fs::create_directories(dir / out);
    for (const char* a : {"--out", out.c_str(), "--tlkout", "", "--ftlkout", ""}) inputs.push_back(a);
    inputs[inputs.size() - 3] = out + "/dialog.tlk";
    inputs[inputs.size() - 1] = out + "/dialogf.tlk";
    RunResult r = kavix(inputs);
    EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir / out)) files[e.path().filename().string()] = read_file(e.path().string());
    return files;
  }
};

TEST(TraifyCli, LiteralsBecomeReferencesNumberedFromTheStart) {
  TraGame game;
  const std::string source =
      "// greetings\n"
      "BEGIN ~GREET~\n"
      "IF ~True()~ THEN BEGIN hello SAY ~Hello~ [HELLO01]\n"
      "  IF ~~ THEN REPLY ~Bye~ EXIT\n"
      "  IF ~~ THEN REPLY ~Hello~ [HELLO01] /* again */ GOTO hello\n"
      "END\n";
  game.dir.write("x.d", source);
  RunResult r = game.kavix({"--traify", "x.d", "--traify#", "10", "--dout", "out.d"});
  EXPECT_THAT(r.out, HasSubstr("[x.d] parsed\n")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  EXPECT_EQ(game.file("out.d"),
            "// greetings\n"
            "BEGIN ~GREET~\n"
            "IF ~True()~ THEN BEGIN hello SAY @10\n"
            "  IF ~~ THEN REPLY @11 EXIT\n"
            "  IF ~~ THEN REPLY @10 /* again */ GOTO hello\n"
            "END\n");
  EXPECT_EQ(game.file("out.TRA"), "@10   = ~Hello~ [HELLO01]\n@11   = ~Bye~\n");
  EXPECT_EQ(game.file("x.d"), source);

  const auto original = game.compile({"x.d"}, "a");
  EXPECT_TRUE(original.count("GREET.DLG"));
  EXPECT_EQ(game.compile({"out.TRA", "out.d"}, "b"), original);
}

// Each literal is replaced where it stands, whatever else in the file looks like it.
TEST(TraifyCli, EachLiteralIsReplacedWhereItStandsAndCompilesToTheSameStrings) {
  struct Case {
    const char* what;
    std::string source, out, tra;
  } cases[] = {
      {"a female text that is another literal's text",
       "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~Hi~ ~Hello~ IF ~~ THEN REPLY ~Hello~ EXIT END",
       "BEGIN ~D~ IF ~~ THEN BEGIN a SAY @0 IF ~~ THEN REPLY @1 EXIT END",
       "@0    = ~Hi~ ~Hello~\n@1    = ~Hello~\n"},
      {"a female text that is also a name and stands in a comment",
       "BEGIN ~LADY~ // LADY and ~LADY~\nIF ~~ THEN BEGIN LADY SAY ~Sir~ [SIR] ~LADY~ [LADY] IF ~~ THEN REPLY ~Go~ GOTO LADY END",
       "BEGIN ~LADY~ // LADY and ~LADY~\nIF ~~ THEN BEGIN LADY SAY @0 IF ~~ THEN REPLY @1 GOTO LADY END",
       "@0    = ~Sir~ [SIR] ~LADY~ [LADY]\n@1    = ~Go~\n"},
      {"backslashes", "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~\\1 and \\\\ and \\0~ END",
       "BEGIN ~D~ IF ~~ THEN BEGIN a SAY @0 END", "@0    = ~\\1 and \\\\ and \\0~\n"},
      {"one text with other sounds",
       "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~Hello~ [A1] IF ~~ THEN REPLY ~Hello~ [B1] EXIT IF ~~ THEN REPLY ~Hello~ "
       "EXIT END",
       "BEGIN ~D~ IF ~~ THEN BEGIN a SAY @0 IF ~~ THEN REPLY @1 EXIT IF ~~ THEN REPLY @2 EXIT END",
       "@0    = ~Hello~ [A1]\n@1    = ~Hello~ [B1]\n@2    = ~Hello~\n"},
      {"a tilde in a double-quoted text", "BEGIN ~D~ IF ~~ THEN BEGIN a SAY \"a ~b~ c\" ~x~ END",
       "BEGIN ~D~ IF ~~ THEN BEGIN a SAY @0 END", "@0    = \"a ~b~ c\" ~x~\n"},
      {"both quoted forms of one literal",
       "BEGIN ~D~ IF ~~ THEN BEGIN a SAY \"Hi\" IF ~~ THEN REPLY ~Hi~ EXIT END",
       "BEGIN ~D~ IF ~~ THEN BEGIN a SAY @0 IF ~~ THEN REPLY @0 EXIT END", "@0    = ~Hi~\n"},
      {"a bare word", "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~Hi~ IF ~~ THEN REPLY Bare [B1] EXIT END",
       "BEGIN ~D~ IF ~~ THEN BEGIN a SAY @0 IF ~~ THEN REPLY Bare [B1] EXIT END",
       "@0    = ~Hi~\n@1    = ~Bare~ [B1]\n"},
      // A literal left in place is numbered when the dialogue is processed, after every
      // reference: last in the file, it is numbered last either way.
      {"an empty text", "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~Next~ IF ~~ THEN REPLY ~~ EXIT END",
       "BEGIN ~D~ IF ~~ THEN BEGIN a SAY @0 IF ~~ THEN REPLY ~~ EXIT END", "@0    = ~Next~\n\n"},
      {"a female part that differs in its sound only",
       "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~Hi~ [S1] ~Hi~ END", "BEGIN ~D~ IF ~~ THEN BEGIN a SAY @0 END",
       "@0    = ~Hi~ [S1] ~Hi~\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraGame game;
    game.dir.write("x.d", c.source);
    RunResult r = game.kavix({"--traify", "x.d", "--dout", "out.d"});
    EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
    EXPECT_EQ(game.file("out.d"), c.out);
    EXPECT_EQ(game.file("out.TRA"), c.tra);
    const auto original = game.compile({"x.d"}, "a");
    EXPECT_EQ(original.size(), 3u);  // the DLG and both tables
    EXPECT_EQ(game.compile({"out.TRA", "out.d"}, "b"), original);
  }
}

TEST(TraifyCli, AnEmptyTextStaysButTakesItsNumber) {
  TraGame game;
  game.dir.write("x.d", "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~~ IF ~~ THEN REPLY ~Next~ EXIT END");
  // The empty SAY uses up 7 and leaves a blank line in the TRA, so ~Next~ becomes @8, not @7.
  game.kavix({"--traify", "x.d", "--traify#", "7", "--dout", "out.d"});
  EXPECT_EQ(game.file("out.d"), "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~~ IF ~~ THEN REPLY @8 EXIT END");
  EXPECT_EQ(game.file("out.TRA"), "\n@8    = ~Next~\n");
}

TEST(TraifyCli, ATraifiedDialogueCompilesToTheSameDlg) {
  TraGame game;
  game.dir.write("x.d",
                 "BEGIN ~FIRST~ 1\n"
                 "IF WEIGHT #2 ~NumTimesTalkedTo(0)~ THEN BEGIN greet\n"
                 "  SAY ~Good day~ ~Good day, my lady~ = ~How may I help?~ [HELP1]\n"
                 "  IF ~~ THEN REPLY \"Tell me ~everything~.\" JOURNAL ~Met the stranger.~ GOTO more\n"
                 "  IF ~~ THEN REPLY ~Same~ DO ~EscapeArea()~ EXTERN ~SECOND~ talk\n"
                 "  IF ~True()~ THEN REPLY #4 EXIT\n"
                 "END\n"
                 "IF ~~ THEN BEGIN more SAY ~Hello~ [HELLO01] IF ~~ THEN REPLY ~Same~ EXIT END\n"
                 "BEGIN ~SECOND~\n"
                 "IF ~~ THEN BEGIN talk SAY ~Hello~ ~Hallo~\n"
                 "  IF ~~ THEN REPLY ~Bye~ EXIT\n"
                 "  IF ~~ THEN JOURNAL ~Met the stranger.~ EXTERN ~FIRST~ greet\n"
                 "END\n");
  fs::create_directories(game.dir / "conv");
  RunResult r = game.kavix({"--traify", "x.d", "--traify#", "100", "--dout", "conv/x.d"});
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  const std::string converted = game.file("conv/x.d");
  EXPECT_THAT(converted, Not(HasSubstr('~' + std::string("Same")))) << converted;
  EXPECT_THAT(converted, HasSubstr("~NumTimesTalkedTo(0)~")) << converted;
  EXPECT_EQ(occurrences(game.file("conv/x.TRA"), "\n"), 8u) << game.file("conv/x.TRA");

  const auto original = game.compile({"x.d"}, "a");
  ASSERT_TRUE(original.count("FIRST.DLG") && original.count("SECOND.DLG"));
  EXPECT_EQ(game.compile({"conv/x.TRA", "conv/x.d"}, "b"), original);
}

// A %text% string is a literal like ~text~: its text (with no variable set, its name) goes into
// the TRA file, or gets its entry's number, and the short forms around it stay as written.
TEST(TraifyCli, PercentStringsAreLiteralsToo) {
  TraGame game;
  const std::string source =
      "BEGIN %GREET%\n"
      "IF ~~ THEN BEGIN a SAY %Same% [S1] %Hello%\n"
      "  ++ %Hello% + a\n"
      "  + ~True()~ + %Bye% EXIT\n"
      "  ++ %both \" and ~% EXIT\n"
      "END\n";
  game.dir.write("x.d", source);
  RunResult r = game.kavix({"--traify", "x.d", "--dout", "out.d"});
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  EXPECT_THAT(r.out, HasSubstr("WARNING: @3 has a text with both ~ and \" in it")) << r.out;
  EXPECT_EQ(game.file("out.d"),
            "BEGIN %GREET%\n"
            "IF ~~ THEN BEGIN a SAY @0\n"
            "  ++ @1 + a\n"
            "  + ~True()~ + @2 EXIT\n"
            "  ++ %both \" and ~% EXIT\n"
            "END\n");
  EXPECT_EQ(game.file("out.TRA"), "@0    = ~Same~ [S1] ~Hello~\n@1    = ~Hello~\n@2    = ~Bye~\n");
  const auto original = game.compile({"x.d"}, "a");
  EXPECT_TRUE(original.count("GREET.DLG"));
  EXPECT_EQ(game.compile({"out.TRA", "out.d"}, "b"), original);

  r = game.kavix({"--forceify", "x.d", "--dout", "forced.d"});
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
  EXPECT_EQ(game.file("forced.d"),
            "BEGIN %GREET%\n"
            "IF ~~ THEN BEGIN a SAY %Same% [S1] %Hello%\n"
            "  ++ !4 %Hello% + a\n"
            "  + ~True()~ + %Bye% EXIT\n"
            "  ++ %both \" and ~% EXIT\n"
            "END\n");
}

TEST(TraifyCli, ForceifyPrefixesEachLiteralWithItsEntry) {
  TraGame game;
  const std::string source =
      "BEGIN ~F~\n"
      "IF ~~ THEN BEGIN a SAY ~Same~\n"
      "  IF ~~ THEN REPLY ~Hello~ [HELLO01] EXIT\n"
      "  IF ~~ THEN REPLY \"Hello\" EXIT\n"
      "  IF ~~ THEN REPLY ~Missing~ EXIT\n"
      "  IF ~~ THEN REPLY ~Good day~ ~Good day, my lady~ EXIT\n"
      "  IF ~~ THEN REPLY ~Same~ EXIT\n"
      "END\n";
  game.dir.write("x.d", source);
  RunResult r = game.kavix({"--forceify", "x.d", "--dout", "out.d"});
  EXPECT_THAT(r.out, HasSubstr("[x.d] parsed\n")) << r.out;
  EXPECT_EQ(occurrences(r.out, "WARNING: cannot find [Missing] in dialog.tlk: not --forceifying that string\n"), 2u)
      << r.out;
  EXPECT_EQ(occurrences(r.out, "WARNING"), 2u) << r.out;
  EXPECT_EQ(game.file("out.d"),
            "BEGIN ~F~\n"
            "IF ~~ THEN BEGIN a SAY !3 ~Same~\n"
            "  IF ~~ THEN REPLY !1 ~Hello~ [HELLO01] EXIT\n"
            "  IF ~~ THEN REPLY !4 \"Hello\" EXIT\n"
            "  IF ~~ THEN REPLY ~Missing~ EXIT\n"
            "  IF ~~ THEN REPLY !5 ~Good day~ ~Good day, my lady~ EXIT\n"
            "  IF ~~ THEN REPLY !3 ~Same~ EXIT\n"
            "END\n");
  EXPECT_FALSE(game.exists("out.TRA"));

  // The forced numbers rewrite their entries with the same texts: the dialogue is the same.
  auto original = game.compile({"x.d"}, "a");
  auto forced = game.compile({"out.d"}, "b");
  ASSERT_TRUE(original.count("F.DLG"));
  EXPECT_EQ(forced["F.DLG"], original["F.DLG"]);
}

TEST(TraifyCli, TraifiedModInstallsTheSameStrings) {
  const std::string source =
      "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
      "LANGUAGE ~English~ ~english~ ~mymod/setup.TRA~\n"
      "BEGIN ~Rename the item~ // ~Bob~\n"
      "COPY ~mymod/a.itm~ ~override~ SAY NAME1 ~Bob~ [BOB1]\n"
      "STRING_SET ~2~ ~Short Sword~\n"
      "PRINT \"It's ~done~\"\n";
  TraGame plain, converted;
  plain.dir.write("mymod/setup.tp2", source);
  converted.dir.write("mymod/orig.tp2", source);
  RunResult r = converted.kavix({"--traify", "mymod/orig.tp2", "--dout", "mymod/setup.tp2"});
  EXPECT_THAT(r.out, HasSubstr("[mymod/orig.tp2] parsed\n")) << r.out;
  EXPECT_EQ(converted.file("mymod/setup.tp2"),
            "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
            "LANGUAGE ~English~ ~english~ ~mymod/setup.TRA~\n"
            "BEGIN @0 // ~Bob~\n"
            "COPY ~mymod/a.itm~ ~override~ SAY NAME1 @1\n"
            "STRING_SET ~2~ @2\n"
            "PRINT @3\n");
  EXPECT_EQ(converted.file("mymod/setup.TRA"),
            "@0    = ~Rename the item~\n@1    = ~Bob~ [BOB1]\n@2    = ~Short Sword~\n@3    = \"It's ~done~\"\n");

  const std::vector<std::string> install = {"mymod/setup.tp2", "--yes", "--tlkout", "dialog.tlk"};
  RunResult a = plain.kavix(install), b = converted.kavix(install);
  for (const RunResult* x : {&a, &b}) {
    EXPECT_THAT(x->out, HasSubstr("SUCCESSFULLY INSTALLED [Rename the item]")) << x->out;
    EXPECT_THAT(x->out, HasSubstr("It's ~done~")) << x->out;
  }
  for (const char* f : {"dialog.tlk", "dialogf.tlk", "override/a.itm", "Kavix.log"})
    EXPECT_EQ(converted.file(f), plain.file(f)) << f;
  EXPECT_NE(plain.file("override/a.itm"), item(1));
}

TEST(TraifyCli, ForceifiedModParsesToTheSameStrings) {
  TraGame game;
  const std::string source =
      "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
      "BEGIN ~Same~\n"
      "COPY ~mymod/a.itm~ ~override~ SAY NAME1 ~Hello~ [HELLO01]\n"
      "PRINT ~Missing~\n";
  game.dir.write("mymod/orig.tp2", source);
  RunResult r = game.kavix({"--forceify", "mymod/orig.tp2", "--dout", "mymod/setup.tp2"});
  EXPECT_EQ(occurrences(r.out, "WARNING: cannot find [Missing]"), 2u) << r.out;
  EXPECT_EQ(game.file("mymod/setup.tp2"),
            "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
            "BEGIN !3 ~Same~\n"
            "COPY ~mymod/a.itm~ ~override~ SAY NAME1 !1 ~Hello~ [HELLO01]\n"
            "PRINT ~Missing~\n");

  // Installed, it gives what the source gives.
  TraGame plain;
  plain.dir.write("mymod/setup.tp2", source);
  const std::vector<std::string> install = {"mymod/setup.tp2", "--yes", "--tlkout", "dialog.tlk"};
  RunResult a = plain.kavix(install), b = game.kavix(install);
  for (const RunResult* x : {&a, &b})
    EXPECT_THAT(x->out, HasSubstr("SUCCESSFULLY INSTALLED [Same]")) << x->out;
  for (const char* f : {"dialog.tlk", "dialogf.tlk", "override/a.itm", "Kavix.log"})
    EXPECT_EQ(game.file(f), plain.file(f)) << f;
  EXPECT_EQ(fx::read_file(game.dir / "override/a.itm").substr(0x08, 4), std::string("\1\0\0\0", 4));
}

TEST(TraifyCli, NothingIsWrittenUnlessTheWholeSourceConverts) {
  TraGame game;
  game.dir.write("out.d", "the old output");
  game.dir.write("out.TRA", "the old translations");
  game.dir.write("bad.d", "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~Hi~ IF");
  for (const char* tool : {"--traify", "--forceify"}) {
    SCOPED_TRACE(tool);
    RunResult r = game.kavix({tool, "bad.d", "--dout", "out.d"});
    const std::string line = std::string(tool) == "--traify" ? "ERROR: problem tra-ifying file [bad.d]: "
                                                             : "ERROR: problem force-ifying file [bad.d]: ";
    EXPECT_THAT(r.out, HasSubstr(line)) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("[bad.d] parsed"))) << r.out;
    EXPECT_EQ(game.file("out.d"), "the old output");
    EXPECT_EQ(game.file("out.TRA"), "the old translations");
  }

  game.dir.write("x.baf", "IF True() THEN RESPONSE #100 NoAction() END");
  RunResult r = game.kavix({"--traify", "x.baf", "--dout", "out.d"});
  EXPECT_THAT(r.out,
              HasSubstr("ERROR: don't know how to --traify files with extension [BAF]\n"
                        "ERROR: problem tra-ifying file [x.baf]: cannot --traify files with extension [BAF]\n"))
      << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nERROR: cannot --traify files with extension [BAF]\n")) << r.out;
  r = game.kavix({"--forceify", "x.baf", "--dout", "out.d"});
  EXPECT_THAT(r.out, HasSubstr("ERROR: don't know how to --forceify files with extension [BAF]\n")) << r.out;
  EXPECT_EQ(game.file("out.d"), "the old output");
}

TEST(TraifyCli, ATraFileThatWouldOverwriteItsOutputIsRefused) {
  TraGame game;
  game.dir.write("x.d", "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~Hi~ END");
  game.dir.write("out.tra", "the old output");
  RunResult r = game.kavix({"--traify", "x.d", "--dout", "out.tra"});
  EXPECT_THAT(r.out,
              HasSubstr("ERROR: problem tra-ifying file [x.d]: the .TRA file [out.TRA] would overwrite [out.tra]\n"))
      << r.out;
  EXPECT_EQ(game.file("out.tra"), "the old output");
  EXPECT_EQ(game.file("x.d"), "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~Hi~ END");

  // Numbers that would not read back are refused as well.
  r = game.kavix({"--traify", "x.d", "--traify#", "-1", "--dout", "out.d"});
  EXPECT_THAT(r.out, HasSubstr("ERROR: problem tra-ifying file [x.d]: cannot number a translation @-1")) << r.out;
  EXPECT_FALSE(game.exists("out.d"));
}

TEST(TraifyCli, OnlyOneDOutputNameStartsTheTools) {
  TraGame game;
  game.dir.write("x.d", "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~Hi~ END");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--traify", "x.d"}, {"--traify", "x.d", "--dout", "a.d", "--dout", "b.d"},
           {"--forceify", "x.d"}, {"--forceify", "x.d", "--dout", "a.d", "--dout", "b.d"}}) {
    RunResult r = game.kavix(args);
    EXPECT_THAT(r.out, Not(HasSubstr("[x.d] parsed"))) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
    for (const char* f : {"a.d", "b.d", "a.TRA", "b.TRA", "x.TRA"}) EXPECT_FALSE(game.exists(f)) << f;
  }
}

// The states a chain of texts makes are named by one counter of the run: a later compile goes on
// from the labels the converted source took.
TEST(TraifyCli, AConvertedSourceTakesGeneratedLabelsOfTheRun) {
  TraGame game;
  game.dir.write("x.d", "BEGIN ~D~ IF ~~ THEN BEGIN a SAY ~Hi~ = ~Again~ END");
  game.dir.write("y.d", "BEGIN ~E~ IF ~~ THEN BEGIN b SAY ~One~ = ~Two~ IF ~~ THEN GOTO nowhere END");
  RunResult r = game.kavix({"--traify", "x.d", "--dout", "out.d", "y.d"});
  EXPECT_THAT(r.out, HasSubstr("[x.d] parsed\n")) << r.out;
  EXPECT_THAT(r.out,
              HasSubstr("ERROR: Cannot resolve internal symbolic label [nowhere] for DLG [E]\n"
                        "Known labels: b !chain_2\n"))
      << r.out;
}

}  // namespace
}  // namespace kavix::testing
