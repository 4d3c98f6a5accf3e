// String and resource commands on a small fixture game, as a user runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "process.h"
#include "testgame.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using fixture::TestGame;

// The raw result is kept beside the trimmed text because some lines are cut from the text, and a
// test may still want to count them in r.out.
struct Outcome {
  RunResult r;
  std::string log;
  std::string commands;  // standard output after the version line
};

// code: the exit code the run must end with (3 when a failure reaches the top, 4 when a requested
// item failed and the run went on).
Outcome kavix_in(const TestGame& game, std::vector<std::string> args, int code = 0) {
  // The log goes into the game directory, where each call reads it back, so a second call in the
  // same test sees only its own log if the program starts the file anew.
  args.insert(args.begin(), {"--log", "run.log"});
  Outcome run{run_kavix(game.path(), args), "", ""};
  run.log = read_text(game.dir / "run.log");
  const std::string version = "[kavix] Kavix version 97\n";
  EXPECT_THAT(run.r.out, StartsWith(version)) << run.r.out;
  // The start is limited to the length of the output, so a run that printed too little fails the
  // check above and does not throw here.
  run.commands = run.r.out.substr(std::min(version.size(), run.r.out.size()));
  // Temporary copies of compressed archives are removed, and said so, after the log is closed.
  for (size_t end; (end = run.commands.find("] removing temp file\n")) != std::string::npos;)
    run.commands.erase(run.commands.rfind("\n[", end) + 1, end + 21 - run.commands.rfind("\n[", end));
  EXPECT_EQ(run.r.code, code);
  return run;
}

// The --string options are answered last to first, and numbers without an entry, -1 included, are
// reported without making the run fail. A string is printed twice, with MALE and FEMALE, only
// where the two tables differ, as string 4 does.
TEST(StringCommands, DisplayAndSearch) {
  TestGame game;
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--string", "4", "--string", "1", "--string", "9", "--string", "-1", "--string", "2"},
       "String #2 is ~Same~\nString #-1 is <Invalid Strref -1>\nString #9 is <Invalid Strref 9>\n"
       "String #1 is ~Hello~ [HELLO01]\nString #4 is ~my lord~ (MALE)\nString #4 is ~my lady~ (FEMALE)\n"},
      {{"--strfind", "LORD", "--strfind", "^my"}, "String #4 is ~my lord~\n"},
      {{"--strfind", "s[a-z]me\\|hel+o"},
       "String #1 is ~Hello~ [HELLO01]\nString #2 is ~Same~\nString #3 is ~Same~\n"},
      {{"--strfind", "lady"}, ""},  // the female table is not searched
      {{"--ftlkin", "none.tlk", "--string", "4"}, "String #4 is ~my lord~\n"},
  };
  for (const Case& c : cases) {
    Outcome run = kavix_in(game, c.args);
    // The second argument is the value of the first option, which is enough to tell which case
    // failed.
    EXPECT_EQ(run.commands, c.out) << c.args[1];
  }
}

// The two texts differ only after the NUL. A comparison that stopped there would take them for
// equal and print one line without MALE and FEMALE, and a search that stopped there would not find
// "cd".
TEST(StringCommands, TextsWithNulBytesArePrintedWhole) {
  TestGame game;
  // Not "nul.tlk": NUL is a device on Windows.
  game.dir.write("nulbytes.tlk", fixture::tlk_file({fixture::tlk_text(std::string("ab\0cd", 5), "SND")}));
  game.dir.write("nulbytesf.tlk", fixture::tlk_file({fixture::tlk_text(std::string("ab\0ce", 5), "SND")}));
  Outcome run = kavix_in(game, {"--tlkin", "nulbytes.tlk", "--ftlkin", "nulbytesf.tlk", "--string", "0", "--strfind", "cd"});
  // The length is passed because the literal holds a NUL: 7 characters for the quoted text, a
  // space and 5 for "[SND]" make 13.
  const std::string m = std::string("~ab\0cd~ [SND]", 13), f = std::string("~ab\0ce~ [SND]", 13);
  EXPECT_EQ(run.commands, "String #0 is " + m + " (MALE)\nString #0 is " + f + " (FEMALE)\nString #0 is " + m + "\n");
}

TEST(Lookup, UnreadableIniEndsTheCdScanSilently) {
  TestGame game;
  // A directory with the name of an INI file cannot be read as a file, not even by a user with
  // full rights, which makes it a dependable way to provoke the failure.
  std::filesystem::create_directory(game.dir / "broken.ini");
  game.dir.write("empty.ini", "");
  Outcome run = kavix_in(game, {"--string", "0"});
  EXPECT_EQ(run.commands, "String #0 is ~<NO TEXT>~\n");
  EXPECT_THAT(run.log, Not(HasSubstr("broken.ini"))) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr("empty.ini")));
}

TEST(StringCommands, BadPatternEndsTheRun) {
  TestGame game;
  // In this pattern syntax "\(" opens a group, and this one is never closed. The message must
  // repeat the pattern so that the user can see which one is meant.
  Outcome run = kavix_in(game, {"--strfind", "\\(open"}, 3);
  EXPECT_THAT(run.commands, HasSubstr("\nERROR: ")) << run.commands;
  EXPECT_THAT(run.commands, HasSubstr("\\(open"));
}

TEST(KeyListings, GoToTheTextOutput) {
  TestGame game;
  Outcome run = kavix_in(game, {"--textout", "list.txt", "--list-biffs", "--list-files", "--biff",
                            "data\\packed.bif"});
  EXPECT_EQ(run.commands, "");
  std::string list = read_text(game.dir / "list.txt");
  // Formats a size as the listing does, right-aligned in nine columns: 12 becomes seven spaces and
  // "12". The size is read from the disk so that the expected text follows the fixture's archives.
  // The count of spaces holds for sizes of up to nine digits.
  auto size = [&](const char* file) {
    std::string n = std::to_string(std::filesystem::file_size(game.dir / file));
    return std::string(9 - n.size(), ' ') + n;
  };
  // "sword" is the first resource listed, so it marks where the archive listing ends and the
  // resource listing begins.
  EXPECT_EQ(list.substr(0, list.find("sword")),
            "[data\\PLAIN.bif]\t" + size("data/PLAIN.bif") + " bytes,   1 locations\n[data\\PACKED.bif]\t" +
                size("data/PACKED.bif") + " bytes,   1 locations\n[data\\ONCD.bif]\t" +
                size("cd2/data/ONCD.bif") + " bytes,   2 locations\n");
  // Resources keep the order of the key file. "data\packed.bif" finds PACKED.bif although the case
  // differs. SPELL2.SPL and AR0001.TIS both have index 1 because files and tilesets are numbered
  // apart.
  EXPECT_EQ(list.substr(list.find("sword")),
            "sword.ITM\nSHADOW.ITM\nZERO.ITM\nTABLE.2DA\nENC.IDS\nSPELL1.SPL\nSPELL2.SPL\nAR0001.TIS\n"
            "ONCD.CRE\n"
            "[data\\PACKED.bif] contains   SPELL1.SPL at index 0\n"
            "[data\\PACKED.bif] contains   SPELL2.SPL at index 1\n"
            "[data\\PACKED.bif] contains   AR0001.TIS at index 1\n");
}

// A --biff-get value is matched from the start of the name without regard to case, so "s" takes
// sword, SHADOW and both spells but not NOPE or TABLE. The options are worked through last to
// first, which puts the tileset ahead of them.
TEST(Extraction, PrefixPatternsInKeyOrderAndFallback) {
  TestGame game;
  std::filesystem::create_directory(game.dir / "out");
  // NOPE.ITM cannot be extracted: the run goes on, and ends with the failed-item code.
  Outcome run = kavix_in(game, {"--out", "out", "--biff-get", "NOPE.ITM", "--biff-get", "s", "--biff-get",
                            "ar0001.tis"}, 4);
  const std::string plain = "./data/PLAIN.bif", packed = "./data/PACKED.bif";
  // The five lines are compared as one piece, so their order is checked too, not just their
  // presence.
  EXPECT_THAT(run.commands,
              HasSubstr("[out/AR0001.TIS] 8 bytes, created from [" + packed + "]\n"
                        "[out/sword.ITM] 12 bytes, created from [" + plain + "]\n"
                        "[out/SHADOW.ITM] 11 bytes, created from [" + plain + "]\n"
                        "[out/SPELL1.SPL] 9 bytes, created from [" + packed + "]\n"
                        "[out/SPELL2.SPL] 9 bytes, created from [" + packed + "]\n"))
      << run.commands;
  EXPECT_THAT(run.commands,
              HasSubstr("Resource [NOPE] [ITM] not found in KEY file:\n\t[./chitin.key]\n"
                        "[NOPE.ITM] resource NOPE.ITM not found\n"));
  EXPECT_EQ(read_file(game.dir / "out/AR0001.TIS"), game.tileset);  // tileset 1 is the first
  EXPECT_EQ(read_file(game.dir / "out/SHADOW.ITM"), "biff-shadow");  // never the override copy
  // SPELL2 comes from the compressed archive like SPELL1, so it also shows that the expanded copy
  // is read at the right place for a later entry.
  EXPECT_EQ(read_file(game.dir / "out/SPELL2.SPL"), "spell two");
  // The compressed archive is expanded once for the three resources it gave.
  EXPECT_EQ(occurrences(run.log, "] creating temp file\n"), 1u) << run.log;
  EXPECT_EQ(occurrences(run.log, "[" + packed + "] Decompressing compressed BIFF\n"), 1u);
  // Counted in the raw output, because kavix_in has cut these lines from the commands text.
  EXPECT_EQ(occurrences(run.r.out, "] removing temp file\n"), 1u);
}

// A resource is looked for in the --search directories, then in override, then in its archive, and
// the first copy found is the one searched. The line printed names the archive from the key file
// even when the text matched was in another copy.
TEST(Lookup, OrderOfSources) {
  TestGame game;
  // SHADOW.ITM now exists three times with different texts, so the text that matches tells which
  // copy was read. The third case looks for the two lower copies while the highest one exists, and
  // must find nothing.
  game.dir.write("mods/SHADOW.ITM", "search-shadow");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--biff-type", "itm", "--biff-str", "override-shadow"},
       "  SHADOW.ITM in [data\\PLAIN.bif] matches\n"},
      {{"--search", "mods", "--biff-type", "ITM", "--biff-str", "search-shadow"},
       "  SHADOW.ITM in [data\\PLAIN.bif] matches\n"},
      {{"--search", "mods", "--biff-type", "ITM", "--biff-str", "override-shadow\\|biff-shadow"}, ""},
      {{"--biff-type", "ITM", "--biff-str", "BIFF-ZERO"}, "    ZERO.ITM in [data\\PLAIN.bif] matches\n"},
      {{"--biff-type", "CRE", "--biff-str", "on-cd"}, "    ONCD.CRE in [data\\ONCD.bif] matches\n"},
      {{"--biff-type", "2DA", "--biff-type", "IDS", "--biff-str", "from"},
       "   TABLE.2DA in [data\\PLAIN.bif] matches\n     ENC.IDS in [data\\PLAIN.bif] matches\n"},
      {{"--biff-type", "IDS", "--biff-str", "IDS from override"}, "     ENC.IDS in [data\\PLAIN.bif] matches\n"},
      {{"--biff-type", "ITM", "--biff-str", "^ITM", "--biff-name", "8"},
       "   sword.ITM in [data\\PLAIN.bif] matches [Hello]\n"},
      {{"--biff-type", "TIS", "--biff-str", "^ABCDEFGH$"}, "  AR0001.TIS in [data\\PACKED.bif] matches\n"},
  };
  // Names are right-aligned in twelve columns in the expected lines. With --biff-name 8 the number
  // stored at offset 8 is looked up as a string, which for sword.ITM gives "Hello".
  for (const Case& c : cases) {
    Outcome run = kavix_in(game, c.args);
    EXPECT_EQ(run.commands, c.out) << c.args.back();
  }
  // No match is wanted here. The search just has to open ONCD.CRE, whose archive lies on a CD
  // path, so that the log shows how it was found.
  Outcome cd = kavix_in(game, {"--biff-type", "CRE", "--biff-str", "x"});
  // CD1 and CD2 lines of the INI, newest first; the search stops at the CD path that has it.
  EXPECT_THAT(cd.log,
              HasSubstr("Possible CD Path: [" + game.path() + "/cd1]\nPossible CD Path: [" + game.path() + "/cd2]\n"))
      << cd.log;
  EXPECT_EQ(occurrences(cd.log, "BIFF may be in hard-drive CD-path ["), 1u);
  EXPECT_THAT(cd.log, HasSubstr("BIFF may be in hard-drive CD-path [" + game.path() + "/cd2/data/ONCD.bif]\n["));
}

// Half a search request is only warned about and the run ends with code 0, whereas an extension
// nobody knows ends it with code 3. The extension is reported in upper case.
TEST(Lookup, SearchWarningsAndUnknownTypes) {
  TestGame game;
  Outcome one = kavix_in(game, {"--biff-type", "ITM"});
  EXPECT_EQ(one.commands, "WARNING: Please specify both --biff-type EXT and --biff-str STRING\n");
  Outcome bad = kavix_in(game, {"--biff-type", "xyz", "--biff-str", "a"}, 3);
  EXPECT_THAT(bad.commands, HasSubstr("ERROR: unknown resource extension [XYZ]\n"));
}

// The directories given with --game are tried before the built-in ones, and the last one given
// comes first. The two messages are separate: the first lists the places, the second tells the
// user what to do.
TEST(Lookup, NoGameFoundListsTheCandidates) {
  TempDir empty;
  RunResult r = run_kavix(empty.path(), {"--game", "first", "--game", "second"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out,
            "[kavix] Kavix version 97\n\nERROR: Unable to find CHITIN.KEY in:\n\tsecond\n\tfirst\n\t.\n"
            "\t.\n\t.\n\t.\n\t.\n\tC:\\Program Files\\Black Isle\\BGII - SoA\n"
            "\nERROR: Unable to find CHITIN.KEY: run me in your main BGII directory\n");
}

// A new string is added only if no equal one exists, and that includes strings added earlier in
// the same run. "Same" is already there and "Brand new" is given twice, so the five entries grow
// to six.
TEST(AppendStrings, ReuseEqualStringsNumberNewOnesAndWriteOnlyWhenAsked) {
  TestGame game;
  Outcome run = kavix_in(game, {"--strapp", "Same", "--strapp", "Brand new", "--strapp", "Brand new",
                            "--tlkout", "out.tlk", "--ftlkout", "outf.tlk"});
  std::vector<fixture::TlkEntry> male = game.male, female = game.female;
  fixture::TlkEntry added{7, "", 0, 0, "Brand new"};
  // The same entry goes into both tables, so that a string number means the same entry in each.
  male.push_back(added);
  female.push_back(added);
  EXPECT_EQ(read_file(game.dir / "out.tlk"), fixture::tlk_file(male));  // language id 0, packed
  EXPECT_EQ(read_file(game.dir / "outf.tlk"), fixture::tlk_file(female));
  // "Brand new" has nine characters, and they are counted once, not for each option.
  EXPECT_THAT(run.log, HasSubstr("9 characters added to DIALOG.TLK\n"));
  EXPECT_THAT(run.commands, HasSubstr("[out.tlk] created, 6 string entries\n"));

  // The request to write is given, but since "Same" is found again there is nothing to save and no
  // file is made.
  Outcome reused = kavix_in(game, {"--strapp", "Same", "--tlkout", "same.tlk"});
  EXPECT_FALSE(std::filesystem::exists(game.dir / "same.tlk"));  // nothing changed
  Outcome unasked = kavix_in(game, {"--strapp", "Another"});
  // Unwritten, which the run says, naming the options that write it.
  EXPECT_EQ(unasked.commands,
            "WARNING: 1 new string was not written to DIALOG.TLK and DIALOGF.TLK: --tlkout FILE and --ftlkout FILE "
            "write them\n");
  // The source table still has its language id of 5, while tables the program writes get 0.
  // Equality thus shows that the file was neither changed nor written again with the same strings.
  EXPECT_EQ(read_file(game.dir / "dialog.tlk"), fixture::tlk_file(game.male, 5));
}

// With both tables loaded, string 4 would need "my lord" as its male and its female text to be
// used again. Here the male text alone decides: "my lord" is found, "my lady" is new, and no
// female file is written even though one was asked for.
TEST(AppendStrings, WithoutAFemaleTableOnlyTheMaleTextMustMatch) {
  TestGame game;
  std::filesystem::remove(game.dir / "dialogf.tlk");
  kavix_in(game, {"--strapp", "my lord", "--strapp", "my lady", "--tlkout", "out.tlk", "--ftlkout", "f.tlk"});
  std::vector<fixture::TlkEntry> male = game.male;
  male.push_back({7, "", 0, 0, "my lady"});
  EXPECT_EQ(read_file(game.dir / "out.tlk"), fixture::tlk_file(male));
  EXPECT_FALSE(std::filesystem::exists(game.dir / "f.tlk"));
}

// Entries are copied by position: the patch has two, so strings 0 and 1 change and the rest stay.
// The patch is found in override although its name is typed in another case.
TEST(TlkMerge, CopiesEntriesOverTheLoadedTable) {
  TestGame game;
  game.dir.write("override/PATCH.TLK", fixture::tlk_file({fixture::tlk_text("zero"), fixture::tlk_text("one")}));
  kavix_in(game, {"--tlkmerge", "patch.TLK", "--tlkout", "merged.tlk"});
  std::vector<fixture::TlkEntry> male = game.male;
  male[0] = fixture::tlk_text("zero");
  male[1] = fixture::tlk_text("one");
  EXPECT_EQ(read_file(game.dir / "merged.tlk"), fixture::tlk_file(male));
}

// The new string matters: without a change to save, the output file would not be touched and the
// failure would not occur.
TEST(TlkOutput, UnwritableTargetStopsTheRunBeforeInstallingAndPauses) {
  TestGame game;
  std::filesystem::create_directories(game.dir / "dialog.out/sub");  // not a regular file
  game.dir.write("mod.tp2", "BACKUP ~x~\n");
  RunOptions opt;
  opt.cwd = game.path();
  // The run waits for Enter after the error. It is therefore started through run with some input,
  // and not through kavix_in.
  opt.input = "\n";
  RunResult r = run(kavix_binary(), {"--strapp", "new one", "--tlkout", "dialog.out", "mod.tp2"}, opt);
  // The directory passes the first test of its permissions, hence "claims to be writeable", and
  // only the attempt to write shows the truth.
  EXPECT_EQ(r.code, 3);
  EXPECT_THAT(r.out,
              HasSubstr("[dialog.out] claims to be writeable.\n\nERROR: The file [dialog.out] cannot be "
                        "written to.\nPerhaps it is in use by another process"))
      << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nERROR: dialog.out is a not a regular file\n\nPress ENTER to exit.\n"));
}

TEST(TlkOutput, ReadOnlyFileStopsTheRun) {
  TestGame game;
  game.dir.write("dialog.out", "old");
  // Unlike the directory above, this file is already refused by its permissions, so the "claims to
  // be writeable" line must be missing.
  std::filesystem::permissions(game.dir / "dialog.out", std::filesystem::perms::owner_read);
  game.dir.write("mod.tp2", "BACKUP ~x~\n");
  RunOptions opt;
  opt.cwd = game.path();
  opt.input = "\n";
  RunResult r = run(kavix_binary(), {"--strapp", "new one", "--tlkout", "dialog.out", "mod.tp2"}, opt);
  EXPECT_THAT(r.out, HasSubstr("\nERROR: The file [dialog.out] cannot be written to.\n")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("claims to be writeable")));
  EXPECT_THAT(r.out, HasSubstr("\nPress ENTER to exit.\n"));
  // A refused write must leave the old contents alone and not an empty or half-written file.
  EXPECT_EQ(read_file(game.dir / "dialog.out"), "old");
}

TEST(Extraction, KeyNamesThatArePathsAreRefused) {
  TestGame game;
  // Joined to the output directory, the first name would mean out/../zz.ITM, a file in the game
  // directory itself. Both entries point to the same data, so SWORD shows that the data can be
  // extracted and that only the name is at fault.
  game.dir.write("chitin.key", fixture::key_file({{"data\\PLAIN.bif", 10, 1}},
                                                 {{"../zz", fixture::restype::ITM, fixture::file_locator(0, 0)},
                                                  {"SWORD", fixture::restype::ITM, fixture::file_locator(0, 0)}}));
  game.dir.write("ZZ.ITM", "secret");
  std::filesystem::create_directory(game.dir / "out");
  // The pattern "." matches every name, so both entries are asked for. The search for "secret"
  // checks reading as well: it could only match if the path in the name were followed to ZZ.ITM.
  Outcome run = kavix_in(game, {"--out", "out", "--biff-get", ".", "--biff-type", "ITM", "--biff-str", "secret"}, 4);
  EXPECT_THAT(run.commands, HasSubstr("[../zz.ITM] not a plain resource name: not extracted\n")) << run.commands;
  EXPECT_THAT(run.commands, HasSubstr("[out/SWORD.ITM] 12 bytes"));
  EXPECT_THAT(run.commands, Not(HasSubstr("matches")));
  // By the names listed: on a file system that ignores case, zz.ITM would be ZZ.ITM rewritten.
  for (const auto& e : std::filesystem::directory_iterator(game.path()))
    EXPECT_NE(e.path().filename().string(), "zz.ITM");
  // Compared by content as well, because on a file system that ignores case a write to zz.ITM
  // would show up here and not as a new name.
  EXPECT_EQ(read_file(game.dir / "ZZ.ITM"), "secret");
}

// The old file has to be copied before the new bytes are written. The two different texts show
// which of them ended up where.
TEST(Extraction, BackupDirectoryKeepsTheOverwrittenFile) {
  TestGame game;
  std::filesystem::create_directories(game.dir / "bak");
  game.dir.write("out/SPELL1.SPL", "mine");
  Outcome run = kavix_in(game, {"--backup", "bak", "--out", "out", "--biff-get", "SPELL1.SPL"});
  EXPECT_EQ(read_file(game.dir / "bak/SPELL1.SPL"), "mine");
  EXPECT_EQ(read_file(game.dir / "out/SPELL1.SPL"), "spell one");
  EXPECT_THAT(run.log, HasSubstr("[out/SPELL1.SPL] backed up to [bak/SPELL1.SPL]\n"));
}

// New files go straight under their names; an existing one, whatever the case it is spelt in,
// is replaced under that spelling and never joined by a second file.
TEST(Extraction, NewFilesAreMadeAndExistingOnesReplacedWhereTheyAre) {
  TestGame game;
  // The old text is longer than the nine new bytes, so any part of it left behind would show in
  // the comparison below.
  game.dir.write("out/spell1.spl", "mine, longer than the new bytes");
  Outcome run = kavix_in(game, {"--out", "out", "--biff-get", "SPELL[12]\\.SPL"});
  EXPECT_THAT(run.commands, HasSubstr("[out/SPELL2.SPL] 9 bytes")) << run.commands;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(game.dir / "out")) names.push_back(e.path().filename().string());
  // Directory order is not specified, so the names are sorted first. Upper case sorts before lower
  // case by byte value, which is why SPELL2.SPL is expected ahead of spell1.spl.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SPELL2.SPL", "spell1.spl"}));
  EXPECT_EQ(read_file(game.dir / "out/spell1.spl"), "spell one");
  EXPECT_EQ(read_file(game.dir / "out/SPELL2.SPL"), "spell two");
}

}  // namespace
}  // namespace kavix::testing
