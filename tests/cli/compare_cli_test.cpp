// The comparison tools as a user runs them: two files in, TP2, D or TRA text out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dlgfiles.h"
#include "idsfiles.h"
#include "process.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;

namespace fx = kavix::fixture;
namespace fs = std::filesystem;

// Begins standard output in every run that is compared whole, so those tests put it before the
// lines they expect and fail on any extra line.
const std::string kStart = "[kavix] Kavix version 97\n";

// A directory to run in; every run is without a game, its text output going to out.txt.
struct Workspace {
  TempDir dir{"kavix-compare"};

  // Takes its arguments by value, as it puts its own options in front of them. The run starts
  // inside the temporary directory, so tests name files by relative paths and read them back
  // unchanged in messages.
  RunResult kavix(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--nogame", "--textout", "out.txt"});
    return run_kavix(dir.path(), args);
  }
  // The marker keeps a file that was never made apart from an empty one: a test that expects ""
  // also requires that the run created out.txt.
  std::string text() const { return fs::exists(dir / "out.txt") ? read_text(dir / "out.txt") : "<none>"; }
};

// --- bytes ------------------------------------------------------------------------------------

TEST(CompareBytes, WriteByteLinesForEveryDifference) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    // The "s" suffix on the third case's second text matters: as a plain literal it would end at
    // its NUL, leaving 3 bytes against 7 and no equal lengths to compare. Offsets 0 and 4 hold the
    // same byte on both sides, so only 1, 2, 3, 5 and 6 give a line.
    std::string from, to, text;
  } cases[] = {
      {"identical", "same bytes", "same bytes", "\t// patches to turn [a.bin] into [b.bin]\n"},
      {"offset 0", "xbc", "Abc",
       "\t// patches to turn [a.bin] into [b.bin]\n"
       "\tWRITE_BYTE 0 65 // 0x41 == 'A'\n"},
      // Line ends and NUL would break the comment; every other byte stays raw, 0xFF included.
      {"bytes a comment cannot hold", "abcdefg", "a\n\r\0e\xff~"s,
       "\t// patches to turn [a.bin] into [b.bin]\n"
       "\tWRITE_BYTE 1 10 // 0xa == '.'\n"
       "\tWRITE_BYTE 2 13 // 0xd == '.'\n"
       "\tWRITE_BYTE 3 0 // 0x0 == '.'\n"
       "\tWRITE_BYTE 5 255 // 0xff == '\xff'\n"
       "\tWRITE_BYTE 6 126 // 0x7e == '~'\n"},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so that out.txt can only hold what this case wrote.
    Workspace w;
    w.dir.write("a.bin", c.from);
    w.dir.write("b.bin", c.to);
    RunResult r = w.kavix({"--cmp-from", "a.bin", "--cmp-to", "b.bin"});
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(r.out, kStart) << c.what;
    EXPECT_EQ(w.text(), c.text) << c.what;
  }
}

TEST(CompareBytes, DifferentLengthsOnlyTellTheSizes) {
  Workspace w;
  w.dir.write("a.bin", "12345");
  w.dir.write("b.bin", "123");
  RunResult r = w.kavix({"--cmp-from", "a.bin", "--cmp-to", "b.bin"});
  EXPECT_EQ(r.code, 0);
  // Unequal lengths are reported on standard output and still count as success; out.txt gets no
  // patch lines, not even the heading that identical files produce.
  EXPECT_EQ(r.out, kStart + "[a.bin] is 5 bytes while [b.bin] is 3 bytes\n");
  EXPECT_EQ(w.text(), "");

  // A file that cannot be loaded ends the run.
  r = w.kavix({"--cmp-from", "a.bin", "--cmp-to", "missing.bin"});
  EXPECT_THAT(r.out, HasSubstr("\nERROR: ")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("missing.bin")) << r.out;
  EXPECT_EQ(w.text(), "");
}

// --- dialogues --------------------------------------------------------------------------------

fx::Dlg two_states() {
  // State 0 says string 1 and offers string 2 as the reply that leads to state 1, which says
  // string 2 and ends the dialogue. The numbers are positions in the string table that
  // DialogueWorkspace writes, so the two must be changed together.
  fx::Dlg d;
  fx::DlgState s0;
  s0.say = 1;
  s0.trigger = "True()";
  fx::DlgTransition t0;
  t0.reply = 2;
  t0.next_state = 1;
  s0.transitions = {t0};
  fx::DlgState s1;
  s1.say = 2;
  fx::DlgTransition t1;
  t1.terminates = true;
  t1.action = "EscapeArea()";
  s1.transitions = {t1};
  d.states = {s0, s1};
  return d;
}

// Both dialogues start out equal, and the constructor alters only state 1 of the second before
// writing them. State 0 therefore has to be missing from the REPLACE block. Both stay as members
// so that tests can derive variants and expected results from them.
struct DialogueWorkspace : Workspace {
  fx::Dlg first = two_states(), second = two_states();
  DialogueWorkspace() {
    dir.write("dialog.tlk", fx::tlk_file({fx::tlk_text("<NO TEXT>"), fx::tlk_text("Hello."),
                                          fx::tlk_text("Farewell.", "BYE01"), fx::tlk_text("Go away.")}));
    // String 3 is "Go away." and string 1, used as the journal entry below, is "Hello."; kReplace
    // quotes both texts next to their numbers.
    second.states[1].say = 3;
    second.states[1].transitions[0].journal = 1;
    dir.write("dlgs/FIRST.DLG", fx::dlg_file(first));
    dir.write("dlgs/SECOND.DLG", fx::dlg_file(second));
    // For compiling the block back: the actions it holds are checked against the game's list.
    dir.write("dlgs/ACTION.IDS", fx::ids_text("ACTION"));
  }
};

const std::string kReplace =
    "REPLACE ~FIRST~\n\n"
    "\nIF ~~ THEN BEGIN 1 // from:\n"
    "  SAY #3 /* ~Go away.~ */\n"
    "  IF ~~ THEN DO ~EscapeArea()~ JOURNAL #1 /* ~Hello.~ */ EXIT\n"
    "END\n"
    "\nEND\n";

TEST(CompareDialogues, ReplaceBlockOfTheStatesThatDiffer) {
  // Found through the search directory, or read from a path; named by the file either way.
  const std::vector<std::vector<std::string>> ways = {
      {"--search", "dlgs", "--dcmp-from", "FIRST.DLG", "--dcmp-to", "SECOND.DLG"},
      {"--dcmp-from", "./dlgs/FIRST.DLG", "--dcmp-to", "./dlgs/SECOND.DLG"},
  };
  for (std::vector<std::string> args : ways) {
    DialogueWorkspace w;
    // Runs have no game, so this table supplies the texts quoted in the block's comments. It is
    // added here because both ways need it.
    args.insert(args.end(), {"--tlkin", "dialog.tlk"});
    RunResult r = w.kavix(args);
    EXPECT_EQ(r.code, 0) << args[1];
    EXPECT_EQ(w.text(), kReplace) << args[1] << "\n" << r.out;
  }
}

// A round trip: the block is compiled against FIRST.DLG, which supplies the untouched state 0,
// while the block supplies state 1. The result takes its name from the block's REPLACE ~FIRST~ but
// must equal the second dialogue.
TEST(CompareDialogues, TheReplaceBlockCompilesToTheSecondDialogue) {
  DialogueWorkspace w;
  RunResult r = w.kavix({"--search", "dlgs", "--dcmp-from", "FIRST.DLG", "--dcmp-to", "SECOND.DLG"});
  ASSERT_EQ(r.code, 0) << r.out;
  // Copied before the next run, which is also given out.txt as its text output.
  w.dir.write("replace.d", w.text());
  fs::create_directory(w.dir / "built");
  r = w.kavix({"--search", "dlgs", "--out", "built", "replace.d"});
  ASSERT_EQ(r.code, 0) << r.out;
  fx::Dlg expected = w.second;
  expected.states[0].trigger_index = 0;  // reading back names every trigger's index
  EXPECT_EQ(fx::read_dlg(read_file(w.dir / "built/FIRST.DLG")), expected) << r.out;
}

TEST(CompareDialogues, FailuresEndTheRun) {
  DialogueWorkspace w;
  fx::Dlg shorter = w.first;
  // Leaves one state against two. The comparison stops there with an error instead of comparing
  // the states both have.
  shorter.states.pop_back();
  w.dir.write("dlgs/SHORTER.DLG", fx::dlg_file(shorter));
  RunResult r = w.kavix({"--search", "dlgs", "--dcmp-from", "FIRST.DLG", "--dcmp-to", "SHORTER.DLG"});
  EXPECT_THAT(r.out, HasSubstr("\nERROR: different number of states\n")) << r.out;
  r = w.kavix({"--search", "dlgs", "--dcmp-from", "FIRST.DLG", "--dcmp-to", "nothere.dlg"});
  EXPECT_THAT(r.out, HasSubstr("Resource [nothere] [dlg] not found")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nERROR: ")) << r.out;
  EXPECT_EQ(w.text(), "");
}

// --- string tables ----------------------------------------------------------------------------

TEST(CompareTlks, StringSetLinesAndTheirTranslations) {
  // Entries 2, 4, 7 and 9 differ in text, and all but 4 get a STRING_SET line. Entries 10 and 11
  // exist only in the second table and lead to the warning about the counts, not to lines of their
  // own.
  Workspace w;
  std::vector<fx::TlkEntry> from;
  for (int i = 0; i < 10; ++i) from.push_back(fx::tlk_text("text " + std::to_string(i)));
  std::vector<fx::TlkEntry> to = from;
  to.push_back(fx::tlk_text("new 10"));
  to.push_back(fx::tlk_text("new 11"));
  to[1].sound = "ONLYSND";  // not a text change
  to[1].flags = 3;
  to[2].text = "says ~hi~";  // needs the other delimiter
  to[4].text = "both ~ and \"";  // no string form holds it
  to[7] = fx::tlk_text("line one\nline two", "SND07");
  // An emptied text is still a change: it is written as ~~ and not skipped.
  to[9].text = "";
  w.dir.write("a.tlk", fx::tlk_file(from));
  w.dir.write("b.tlk", fx::tlk_file(to));
  RunResult r = w.kavix({"--tlkcmp-from", "a.tlk", "--tlkcmp-to", "b.tlk"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kStart + "[a.tlk] 10 string entries\n[b.tlk] 12 string entries\n" +
                       "WARNING: a.tlk has 10 entries, b.tlk has 12 entries\n"
                       "WARNING: string 4 of [b.tlk] cannot be written as a TRA string (it holds both ~ and \"): "
                       "skipped\n");
  // A translation number is the string number plus 1000000, so string 7 becomes @1000007 in both
  // sections. Text 2 contains a tilde and so is put in double quotes.
  const std::string expected =
      "// TP2 File\n"
      "\tSTRING_SET 2 @1000002\n"
      "\tSTRING_SET 7 @1000007\n"
      "\tSTRING_SET 9 @1000009\n"
      "\n// TRA File\n"
      "@1000002 = \"says ~hi~\" []\n"
      "@1000007 = ~line one\nline two~ [SND07]\n"
      "@1000009 = ~~ []\n";
  EXPECT_EQ(w.text(), expected);

  // The TRA section reads back as a translation file with every number of the TP2 section.
  const std::string tra_head = "\n// TRA File\n";
  // Cuts off everything through the section's heading, so that gen.tra begins at "@1000002".
  w.dir.write("gen.tra", expected.substr(expected.find(tra_head) + tra_head.size()));
  w.dir.write("one.tra", "@1000007 = ~x~");
  r = w.kavix({"--tcmp-from", "gen.tra", "--tcmp-to", "one.tra"});
  EXPECT_EQ(r.out, kStart + "[gen.tra] parsed (3 translation strings)\n[one.tra] parsed (1 translation strings)\n");
  // The exact match also shows that the second run replaced the first run's out.txt instead of
  // adding to it.
  EXPECT_EQ(w.text(), "\nStrings in [gen.tra] that are not in [one.tra]:\n 1000002 1000009\n\n");
}

TEST(CompareTlks, EqualTextsGiveEmptySections) {
  Workspace w;
  std::vector<fx::TlkEntry> from = {fx::tlk_text("a"), fx::tlk_text("b")};
  std::vector<fx::TlkEntry> to = from;
  // Only the sound differs, which is not a text change, so both headings appear with nothing under
  // them.
  to[0].sound = "OTHER";
  w.dir.write("a.tlk", fx::tlk_file(from));
  w.dir.write("b.tlk", fx::tlk_file(to));
  RunResult r = w.kavix({"--tlkcmp-from", "a.tlk", "--tlkcmp-to", "b.tlk"});
  EXPECT_EQ(r.out, kStart + "[a.tlk] 2 string entries\n[b.tlk] 2 string entries\n");
  EXPECT_EQ(w.text(), "// TP2 File\n\n// TRA File\n");

  // A damaged table ends the run.
  w.dir.write("bad.tlk", "TLK V1  \0\0");
  r = w.kavix({"--tlkcmp-from", "a.tlk", "--tlkcmp-to", "bad.tlk"});
  EXPECT_THAT(r.out, HasSubstr("\nERROR: ")) << r.out;
}

// --- translations -----------------------------------------------------------------------------

TEST(CompareTras, MissingNumbersOfOnePair) {
  // The comparison goes one way and by number only: a changed text or a number found only in the
  // second file is not reported. Missing numbers come out in ascending order, whatever their order
  // in the file, each right-aligned to 8 columns, so 10 is preceded by six spaces.
  struct Case {
    const char* what;
    std::string from, to, text;
  } cases[] = {
      {"some missing", "@10 = ~z~\n@1 = ~x~ @2 = ~y~", "@2 = ~other text~",
       "\nStrings in [a.tra] that are not in [b.tra]:\n       1      10\n\n"},
      {"none missing", "@1 = ~x~", "@1 = ~changed~ @3 = ~more~", "\nAll Strings in [a.tra] are also in [b.tra]\n"},
      {"empty first", "", "@1 = ~x~", "\nAll Strings in [a.tra] are also in [b.tra]\n"},
  };
  for (const Case& c : cases) {
    Workspace w;
    w.dir.write("a.tra", c.from);
    w.dir.write("b.tra", c.to);
    RunResult r = w.kavix({"--tcmp-from", "a.tra", "--tcmp-to", "b.tra"});
    EXPECT_EQ(r.code, 0) << c.what;
    // Counts translations by their "@" signs, giving 3 and 1 for the first case. This works only
    // while no text in the cases contains an "@" itself.
    const auto count = [](const std::string& t) { return std::to_string(std::count(t.begin(), t.end(), '@')); };
    EXPECT_EQ(r.out, kStart + "[a.tra] parsed (" + count(c.from) + " translation strings)\n[b.tra] parsed (" +
                         count(c.to) + " translation strings)\n")
        << c.what;
    EXPECT_EQ(w.text(), c.text) << c.what;
  }
}

TEST(CompareTras, DirectoriesPairByPair) {
  Workspace w;
  w.dir.write("A/t.tra", "@1 = ~x~ @2 = ~y~ @10 = ~z~");
  w.dir.write("B/t.tra", "@2 = ~y~");
  w.dir.write("A/same.txt", "@5 = ~x~");  // any extension
  w.dir.write("B/same.txt", "@5 = ~x~");
  w.dir.write("A/alone.tra", "@1 = ~x~");
  // The last number has no "=" or text after it, so parsing fails at the end of the file. Only
  // this pair is lost; the others are still compared.
  w.dir.write("A/broken.tra", "@1 = ~x~ @2");
  w.dir.write("B/broken.tra", "@1 = ~x~");
  w.dir.write("A/sub/t.tra", "@7 = ~never read~");  // a directory of its own: skipped
#ifndef _WIN32
  fs::create_symlink("nowhere", w.dir / "A/dangling");  // listed, but not there
#endif
  RunResult r = w.kavix({"--tcmp-from", "A", "--tcmp-to", "B"});
  EXPECT_EQ(r.code, 4);  // the pairs that were skipped
  // The platform decides the order of the pairs; each pair's lines stay together.
  const std::vector<std::string> out_pieces = {
      "[A/t.tra] parsed (3 translation strings)\n[B/t.tra] parsed (1 translation strings)\n",
      "[A/same.txt] parsed (1 translation strings)\n[B/same.txt] parsed (1 translation strings)\n",
      "[A/alone.tra] parsed (1 translation strings)\n"
      "Skipping [A/alone.tra] and [B/alone.tra] : cannot open [B/alone.tra]: No such file or directory\n",
      "\n[A/broken.tra] ERROR PARSE at line 1 column 11-10\nNear Text: \n"
      "\tsyntax error: expected \"=\", found the end of the text\n"
      "Skipping [A/broken.tra] and [B/broken.tra] : [A/broken.tra] parse error at line 1 column 11-10: syntax "
      "error: expected \"=\", found the end of the text\n",
#ifndef _WIN32
      "WARNING: cannot read [A/dangling]: No such file or directory, skipped\n",
#endif
  };
  const std::vector<std::string> text_pieces = {
      "\nStrings in [A/t.tra] that are not in [B/t.tra]:\n       1      10\n\n",
      "\nAll Strings in [A/same.txt] are also in [B/same.txt]\n",
  };
  // Checks the output without fixing the order of the pieces: each must occur, and their lengths
  // must add up to the whole, so an unexpected line shows up as a surplus. That is how sub/t.tra
  // is shown to be ignored, and the skipped pairs to write nothing to out.txt. No piece may be
  // contained in another, or the sum would no longer fit.
  auto made_of = [](const std::string& all, const std::vector<std::string>& pieces) {
    size_t total = 0;
    for (const std::string& p : pieces) {
      EXPECT_THAT(all, HasSubstr(p)) << p << "\nnot in\n" << all;
      total += p.size();
    }
    EXPECT_EQ(all.size(), total) << all;
  };
  // Has to stop the test on failure, as the substr below throws when the output is shorter than
  // the banner.
  ASSERT_EQ(r.out.substr(0, kStart.size()), kStart);
  made_of(r.out.substr(kStart.size()), out_pieces);
  made_of(w.text(), text_pieces);
}

TEST(CompareTras, AMissingFirstArgumentEndsTheRun) {
  Workspace w;
  // Neither directory exists, yet only the first is named in the error. The --string request after
  // it leaves no output, which shows that the run ended there.
  RunResult r = w.kavix({"--tcmp-from", "nothing", "--tcmp-to", "B", "--string", "0"});
  EXPECT_EQ(r.out, kStart + "\nERROR: cannot read [nothing]: No such file or directory\n");
  EXPECT_EQ(w.text(), "");
}

}  // namespace
}  // namespace kavix::testing
