// The front door as a user meets it: usage, option errors, prompts, the log, setup mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "gamefiles.h"
#include "process.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The tests compare this text byte for byte and also use its length to find where the option list
// begins, so it must end just before the first option.
const std::string kUsageHead =
    "\t\tKavix (verison 97: \"xor-2da\")\n\nusage: Kavix [options] BAF,BCS,D,DLG,TRA,TP,TP2-files\n\n"
    "General Input Options:\n\n";
const std::string kPause = "\n\t\tPress Enter For More Options\n";

// Sets the defaults most tests rely on. TERM is xterm so that the listing does not wait for Enter,
// and the program name is plain "kavix" because a name with "setup" in it starts setup mode.
// Values a test has set itself are kept, and since the options are taken by value the caller's
// copy does not change.
RunResult kavix(const std::vector<std::string>& args, RunOptions opt = {}) {
  if (!opt.env.count("TERM")) opt.env["TERM"] = "xterm";
  if (opt.argv0.empty()) opt.argv0 = "kavix";
  return run(kavix_binary(), args, opt);
}

TEST(FrontDoor, HelpPrintsTheWholeListingAndExitsZero) {
  for (const char* help : {"--help", "-help"}) {
    // The unknown option "--gam" stands after the help option. It must never be looked at: help
    // ends the run with code 0 while the same option alone gives code 2.
    RunResult r = kavix({"--yes", help, "--gam"});
    EXPECT_EQ(r.code, 0) << help;
    EXPECT_EQ(r.out, "[kavix] Kavix version 97\n");
    ASSERT_THAT(r.err, StartsWith(kUsageHead)) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("unknown option")));
    EXPECT_THAT(r.err, HasSubstr("\n  --game X\tset main game directory to X\n  --nogame \tdo not load"));
    EXPECT_THAT(r.err,
                HasSubstr("  --uninstall \tanswer all TP2 questions with 'Uninstall'\n\nGeneral Output "
                          "Options:\n\n  --out X\temit"));
    EXPECT_THAT(r.err, HasSubstr("\n   \nComparison Options:\n\n  --cmp-from X"));
    EXPECT_THAT(r.err, HasSubstr("\n   \nMod Manager Options:\n\n  --language X\tinstall every TP2 file in its language X"));
    EXPECT_THAT(r.err, HasSubstr("\n  --list-changes X N\tlist the files and strings component N of TP2 file X changed\n"));
    const std::string tail =
        "  --autolog \tlog output and details to KSETUP.DEBUG\n\nExit Codes:\n"
        "  0\tthe run ended well (also after --help)\n"
        "  1\tan unknown file argument, or an empty reply at the prompt\n"
        "  2\ta bad option\n"
        "  3\ta failure ended the run (its last message is \"ERROR: ...\")\n"
        "  4\tthe run ended, but a requested item failed (an extraction, an output\n"
        "\tfile, an archive to list, a component that was rolled back)\n\nHelp Options:\n\n"
        "  -help\t\tdisplay this list of options\n  --help\tdisplay this list of options\n";
    // Taking the end of the output by length also proves that nothing follows the help options.
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
    EXPECT_EQ(occurrences(r.err, kPause), 0u);
  }
}

TEST(FrontDoor, ListingPausesUnlessTermIsExactlyXterm) {
  const int entries = 61;  // options and headings of the table
  // "xterm-color" shows that the whole value is compared: a name that merely begins with xterm
  // still pauses.
  for (const char* term : {"xterm-color", "vt100", "\x01unset"}) {
    RunOptions opt;
    opt.env["TERM"] = term;
    // Ten newlines are more than the 61 / 11 = 5 pauses need, so the listing never runs out of
    // input.
    opt.input = std::string(10, '\n');
    RunResult r = kavix({"--help"}, opt);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(occurrences(r.err, kPause), static_cast<size_t>(entries / 11)) << term;
    // The first page holds ten entries.
    size_t first = r.err.find(kPause);
    ASSERT_NE(first, std::string::npos);
    // The slice starts right at the first entry, which has no newline before it here. Nine matches
    // therefore mean ten entries.
    EXPECT_EQ(occurrences(r.err.substr(kUsageHead.size(), first - kUsageHead.size()), "\n  "), 9u);
    EXPECT_EQ(r.err.substr(first + kPause.size(), 10), "  --backup");
  }
}

// With nothing to read, the first pause must fail and not be taken for an Enter: one pause is
// printed, then the top-level error with code 3.
TEST(FrontDoor, EndOfInputAtThePageStopReachesTheTop) {
  RunOptions opt;
  opt.env["TERM"] = "dumb";
  RunResult r = kavix({"--help"}, opt);
  EXPECT_EQ(occurrences(r.err, kPause), 1u);
  EXPECT_THAT(r.out, HasSubstr("\nERROR: ")) << r.out;
  EXPECT_EQ(r.code, 3);
}

TEST(FrontDoor, OptionErrors) {
#ifdef _WIN32
  const size_t kLong = 10000;  // a Windows command line holds at most 32767 characters
#else
  const size_t kLong = 100000;
#endif
  // Each case ends in the error line that must open the error output. In the last one a very long
  // but acceptable file name comes before a very long option, and the option must be repeated in
  // full, without being cut.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--gam"}, "kavix: unknown option `--gam'.\n"},
      {{"--string", "abc"}, "kavix: wrong argument `abc'; option `--string' expects an integer.\n"},
      {{"--nogame", "--out"}, "kavix: option `--out' needs an argument.\n"},
      {{std::string(kLong, 'x') + ".d", "--" + std::string(kLong, 'y')},
       "kavix: unknown option `--" + std::string(kLong, 'y') + "'.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = kavix(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "[kavix] Kavix version 97\n");
    // The usage follows the error line directly. Only its head is compared, as the help test
    // covers the rest.
    EXPECT_EQ(r.err.substr(0, c.line.size() + kUsageHead.size()), c.line + kUsageHead);
  }
}

TEST(FrontDoor, UnknownFileArgumentEndsWithCodeOne) {
  TempDir dir;
  RunOptions opt;
  opt.cwd = dir.path();
  // The bad name stands between two good ones. Nothing is printed about a.d, so the arguments are
  // all judged before work on files begins, while --textout has already made its file.
  RunResult r = kavix({"--textout", "t.txt", "a.d", "notes.txt", "b.d"}, opt);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "[kavix] Kavix version 97\nUnknown argument: [notes.txt]\n\n");
  EXPECT_THAT(r.err, StartsWith(kUsageHead));
  EXPECT_TRUE(std::filesystem::exists(dir / "t.txt"));  // earlier options took effect
}

// Without arguments the program prints its usage and asks for some. A reply is split into words
// and the program is run again with them, and the exit code of that second run becomes that of the
// first.
TEST(FrontDoor, InteractivePrompt) {
  TempDir dir;
  struct Case {
    std::string typed;
    int code;
    std::string second_run;  // text the re-run prints, or "" when there is none
  } cases[] = {
      {"\n", 1, ""},
      {"", 1, ""},
      {" \t \n", 1, "\nEnter arguments: ["},  // a re-run with no arguments asks again
      {"  --gam  \n", 2, ": unknown option `--gam'."},  // after the program's path
      {"--help\n", 0, "\t\tKavix (verison 97"},
      {"; touch pwned\n", 1, "Unknown argument: [;]"},
  };
  for (const Case& c : cases) {
    RunOptions opt;
    opt.cwd = dir.path();
    opt.input = c.typed;
    RunResult r = kavix({}, opt);
    EXPECT_EQ(r.code, c.code) << c.typed;
    EXPECT_THAT(r.out, StartsWith("[kavix] Kavix version 97\n\nEnter arguments: ")) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
    EXPECT_THAT(r.err, StartsWith(kUsageHead));
    if (c.second_run.empty()) {
      EXPECT_EQ(r.out, "[kavix] Kavix version 97\n\nEnter arguments: ");
    } else {
      // The two streams are joined because the second run writes to either: option errors and
      // usage to the error output, an unknown argument to standard output.
      EXPECT_THAT(r.out + r.err, HasSubstr(c.second_run)) << c.typed;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(FrontDoor, LogHoldsHeaderMessagesAndTimingsEvenWhenTheRunFails) {
  TempDir dir;
  RunOptions opt;
  opt.cwd = dir.path();
  // The game directory does not exist, so the run fails after the log has been opened. This is the
  // case in which the end of the log could most easily get lost.
  RunResult r = kavix({"--log", "my.log", "--game", "nowhere", "--biff-type", "ITM"}, opt);
  EXPECT_EQ(r.code, 3);
  std::string log = read_text(dir / "my.log");
  EXPECT_THAT(log, StartsWith("Kavix v 97 Log\n\n kavix --log my.log --game nowhere --biff-type ITM\n")) << log;
  // Console messages reach the log too, the top-level error among them.
  size_t error = log.find("\nERROR: ");
  ASSERT_NE(error, std::string::npos) << log;
  // The error starts with a newline of its own, so the search for the end of its line starts one
  // character later; from the same place it would find that newline and compare an empty text.
  EXPECT_THAT(r.out, HasSubstr(log.substr(error, log.find('\n', error + 1) - error)));
  size_t timings = log.find("\n\t\tKavix Timings\nTOTAL                                   ");
  EXPECT_NE(timings, std::string::npos) << log;
  // The timings come after the error, so they are written while the program ends and not only
  // after a successful run.
  EXPECT_GT(timings, error);
  EXPECT_EQ(log.back(), '\n');
}

TEST(FrontDoor, AutologOpensKsetupDebug) {
  TempDir dir;
  RunOptions opt;
  opt.cwd = dir.path();
  // The exit code does not matter here, only that the log gets its fixed name in the working
  // directory.
  kavix({"--autolog", "--nogame"}, opt);
  EXPECT_THAT(read_text(dir / "KSETUP.DEBUG"), StartsWith("Kavix v 97 Log\n\n kavix --autolog --nogame\n"));
}

// The program's name decides everything. Directory and ".exe" are dropped and the rest is put in
// upper case: "Setup-Other.exe" logs to SETUP-OTHER.DEBUG and asks for SETUP-OTHER.TP2. For
// "setup-mymod" both MYMOD.TP2 and SETUP-MYMOD.TP2 will do.
TEST(SetupMode, FindsTheTp2NamedAfterTheExecutableAndPauses) {
  struct Case {
    std::string argv0;
    std::string tp2;  // file to create, or ""
    std::string debug;
    bool found;
    std::string candidate;
  } cases[] = {
      {"/some/dir/setup-mymod.exe", "MYMOD.TP2", "SETUP-MYMOD.DEBUG", true, ""},
      {"setup-mymod", "SETUP-MYMOD.TP2", "SETUP-MYMOD.DEBUG", true, ""},
      {"mysetup", "", "MYSETUP.DEBUG", false, "MYSETUP.TP2"},
      {"Setup-Other.exe", "", "SETUP-OTHER.DEBUG", false, "SETUP-OTHER.TP2"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.tp2.empty()) write_file(dir / c.tp2, "BACKUP ~x~\n");
    RunOptions opt;
    opt.cwd = dir.path();
    opt.argv0 = c.argv0;
    // Answers the pause at the end of a setup run, which waits for Enter before the window may
    // close.
    opt.input = "\n";
    RunResult r = kavix({}, opt);
    // The code is 3 whether or not the TP2 file is found, since there is no game in the directory.
    // The two outcomes are told apart by the "not found" text below.
    EXPECT_EQ(r.code, 3) << c.argv0;
    EXPECT_THAT(r.out, StartsWith("[" + c.argv0 + "] Kavix version 97\n")) << c.argv0;
    EXPECT_THAT(r.out, Not(HasSubstr("Enter arguments")));
    const std::string missing = "\n\n** ERROR ** [" + c.candidate +
                                "] not found.\nMake sure that you have unpacked the archive correctly "
                                "and\nthat you are not trying to run this file from inside an archive.";
    EXPECT_EQ(r.out.find(missing) != std::string::npos, !c.found) << r.out;
    // 22 is the length of the closing prompt with both its newlines, so nothing may be printed
    // after it.
    EXPECT_EQ(r.out.substr(r.out.size() - 22), "\nPress ENTER to exit.\n") << c.argv0;
    std::string log = read_text(dir / c.debug);
    // The log is named after the shortened program name, but its header repeats the name in full,
    // directory included.
    EXPECT_THAT(log, StartsWith("Kavix v 97 Log\n\n " + c.argv0 + "\n")) << log;
  }
}

TEST(SetupMode, UnwritableLogIsWarnedAboutAndTheRunGoesOn) {
  TempDir dir;
#ifdef _WIN32
  std::filesystem::create_directory(dir / "SETUP-X.DEBUG");  // no /dev/full: a name that cannot be a file
#else
  // Writes to /dev/full fail for want of space, so the log can be found under its name and still
  // not be written.
  std::filesystem::create_symlink("/dev/full", dir / "SETUP-X.DEBUG");
#endif
  RunOptions opt;
  opt.cwd = dir.path();
  opt.argv0 = "setup-x";
  opt.input = "\n";
  RunResult r = kavix({}, opt);
  EXPECT_EQ(r.code, 3);
  EXPECT_THAT(r.out, HasSubstr("WARNING: unable to open log file [SETUP-X.DEBUG]: ")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("** ERROR ** [SETUP-X.TP2] not found."));
  EXPECT_EQ(r.out.substr(r.out.size() - 22), "\nPress ENTER to exit.\n");
  // The warning belongs to standard output, and setup mode prints no usage, so the error output
  // stays empty.
  EXPECT_EQ(r.err, "");
}

TEST(FrontDoor, RegistryStandInNamesGameExecutables) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reads the registry itself (WindowsLayer.AppPathsKeysNameTheGameDirectories)";
#endif
  TempDir dir;
  // A key file without entries and a table with one string are enough of a game for --string 0.
  fixture::write_file(dir / "games/icewind/chitin.key", fixture::key_file({}, {}));
  fixture::write_file(dir / "games/icewind/dialog.tlk", fixture::tlk_file({fixture::tlk_text("Frost")}));
  // Each line gives a program name and its path, and the directory of the path is the one to try.
  // The first does not exist, so the search must go on to the second. IDMain.exe itself is never
  // created: only its directory counts.
  fixture::write_file(dir / "paths.txt", "BG2Main.Exe=" + dir / "nowhere/BG2Main.exe\nidmain.exe=" +
                                             dir / "games/icewind/IDMain.exe\n");
  RunOptions opt;
  opt.cwd = dir.path();
  opt.env["KAVIX_APP_PATHS"] = dir / "paths.txt";
  RunResult found = kavix({"--string", "0"}, opt);
  EXPECT_THAT(found.out, HasSubstr("String #0 is ~Frost~\n")) << found.out;
  // A list that cannot be read is no error of its own. It adds no directory, and the run fails
  // with the usual list of places tried.
  opt.env["KAVIX_APP_PATHS"] = dir / "missing.txt";
  RunResult none = kavix({"--string", "0"}, opt);
  EXPECT_THAT(none.out, HasSubstr("\nERROR: Unable to find CHITIN.KEY in:\n\t.\n\t.\n\t.\n\t.\n\t.\n")) << none.out;
}

TEST(FrontDoor, FileArgumentsByExtension) {
  TempDir dir;
  RunOptions opt;
  opt.cwd = dir.path();
  // Each kind is accepted (the run then fails for want of the file); anything else is refused.
  for (const char* name : {"a.baf", "B.BCS", "c.bs", "d.D", "e.dlg", "f.eff", "g.itm", "h.Spl", "i.tlk",
                           "j.tp", "k.TP2", "l.tra", "dir.x/m.baf"}) {
    RunResult r = kavix({"--nogame", name}, opt);
    // A std::string is needed for the comparisons below: == between two char pointers would
    // compare addresses and not text.
    const std::string n = name;
    const bool skipped = n == "l.tra" || n == "j.tp" || n == "k.TP2";  // missing TRA and TP2 files are
    EXPECT_EQ(r.code, skipped ? 0 : 3) << name;
    EXPECT_THAT(r.out, Not(HasSubstr("Unknown argument"))) << name;
  }
  // Only the last extension of the last path component counts. "x.d.bak" ends in bak, and the ".d"
  // of "dir.d/file" belongs to the directory; "dir.x/m.baf" above is the accepted counterpart.
  for (const char* name : {"notes.txt", "noext", "dir.d/file", "x.d.bak"}) {
    RunResult r = kavix({"--nogame", name}, opt);
    EXPECT_EQ(r.code, 1) << name;
    EXPECT_THAT(r.out, HasSubstr("Unknown argument: [" + std::string(name) + "]\n\n"));
  }
}

TEST(OrderOfWork, ConversionsNeedExactlyOneDOutput) {
  TempDir dir;
  RunOptions opt;
  opt.cwd = dir.path();
  // The first list names its type so that the compiler can deduce the element type of the outer
  // one; the second is then converted to it.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--nogame", "--traify", "x.d"},
        {"--nogame", "--forceify", "x.d", "--dout", "a.d", "--dout", "b.d"}}) {
    RunResult r = kavix(args, opt);
    // x.d does not exist, so code 0 shows that it was not even opened when there are no --dout
    // files or two.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "[kavix] Kavix version 97\n") << args[1];  // nothing done, nothing failed
  }
  // With one output the conversion does start, and the same missing file now ends the run.
  RunResult r = kavix({"--nogame", "--forceify", "x.d", "--dout", "a.d"}, opt);
  EXPECT_EQ(r.code, 3);  // a failing step ends the run through the top-level report
  EXPECT_THAT(r.out, HasSubstr("\nERROR: "));
}

}  // namespace
}  // namespace kavix::testing
