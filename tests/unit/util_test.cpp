/*
 * Checks the low-level helpers against exact bytes and exact printed text: binary fields, file
 * names, loading, backups, the console and its log, timings and output channels. Files are made in
 * a temporary directory for each test, and messages are collected by a scripted or test console
 * and read back through printed(). Output channels share one rule throughout: bytes count only
 * once close() has succeeded, and a channel destroyed before that must leave an existing file as
 * it was. The backup tests build on this, as BackupWriter saves the old file on opening and hands
 * back such a channel.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>

#include "frame/arch.h"
#include "frame/session.h"
#include "frame/stats.h"
#include "frame/util.h"
#include "backuplist.h"
#include "captured.h"
#include "gamefiles.h"

namespace kavix::frame {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using fixture::read_file;
using fixture::TempDir;
using fixture::write_file;

// Takes ints because a value such as 0xFF in a braced list of char would be a narrowing error
// where char is signed. The result may hold NUL bytes, which a plain string literal would cut
// short.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(Fields, DecodeAndEncode) {
  // Fields are little-endian. read32 gives a signed value, so four FF bytes are -1, while
  // read32_exact gives the unsigned one and read16 and read8 never go negative.
  EXPECT_EQ(read32(bytes({0xFF, 0xFF, 0xFF, 0xFF})), -1);
  EXPECT_EQ(read32(bytes({0x00, 0x00, 0x00, 0x80})), -2147483647 - 1);
  EXPECT_EQ(read32(bytes({0x78, 0x56, 0x34, 0x12})), 0x12345678);
  EXPECT_EQ(read32_exact(bytes({0, 0xFF, 0xFF, 0xFF, 0xFF}), 1), 0xFFFFFFFFu);
  EXPECT_EQ(read16(bytes({0x34, 0x12})), 0x1234);
  EXPECT_EQ(read16(bytes({0xFF, 0xFF})), 65535);
  EXPECT_EQ(read8(bytes({1, 0xFE}), 1), 0xFE);
  EXPECT_EQ(enc32(-1), bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(enc32(0x01020304), bytes({4, 3, 2, 1}));
  EXPECT_EQ(enc32_exact(0x80000000u), bytes({0, 0, 0, 0x80}));
  // Only the low 16 bits are kept: 65536 is 0x10000, which leaves two zero bytes.
  EXPECT_EQ(enc16(65536), bytes({0, 0}));
  EXPECT_EQ(enc16(0x1234), bytes({0x34, 0x12}));
}

TEST(Fields, ReadsOutsideTheDataFail) {
  std::string b = bytes({1, 2, 3});
  EXPECT_THROW(read32(b, 0), Failure);
  EXPECT_THROW(read16(b, 2), Failure);
  EXPECT_THROW(read8(b, 3), Failure);
  // The largest offset plus four wraps round to 3, exactly the length of the data, so a bounds
  // check that adds before comparing would let this read through.
  EXPECT_THROW(read32(b, static_cast<size_t>(-1)), Failure);
  EXPECT_THROW(read_name(b, 1, 3), Failure);
  // The last offset that still fits: bytes 2 and 3 end exactly at the end of the data and read as
  // 0x0302.
  EXPECT_EQ(read16(b, 1), 0x0302);
}

TEST(Fields, Names) {
  // A fixed field is filled up with NULs and has no terminator of its own: a name of eight or more
  // characters takes up the whole width and the rest is dropped.
  EXPECT_EQ(fixed_name("ABC", 8), std::string("ABC\0\0\0\0\0", 8));
  EXPECT_EQ(fixed_name("ABCDEFGHIJ", 8), "ABCDEFGH");
  // Reading starts at offset 1 and stops at the first NUL within the five bytes, so the CD behind
  // it is ignored. Without a NUL, as in the next check, the full width is the name.
  EXPECT_EQ(read_name(std::string("xAB\0CD", 6), 1, 5), "AB");
  EXPECT_EQ(read_name("xABCD", 1, 3), "ABC");
}

TEST(Files, ImplicitNames) {
  // Implicit means with no root, no drive and no leading ./ or ../ in either slash style. A digit
  // before the colon is not a drive, and .hidden and ..x merely begin with dots.
  for (const char* n : {"a.d", "dir/a.d", "dir\\a.d", "", "1:x.d", ".hidden", "..x"})
    EXPECT_TRUE(is_implicit_name(n)) << n;
  for (const char* n : {"/a.d", "\\a.d", "C:x.d", "c:\\a.d", "./a.d", ".\\a.d", "../a.d", "..\\a.d"})
    EXPECT_FALSE(is_implicit_name(n)) << n;
}

TEST(Files, SplitName) {
  struct Case {
    const char *name, *base, *ext;
  } cases[] = {
      {"a.b.c", "a.b", "c"},    {"dir.x\\file", "dir.x\\file", ""}, {"x.", "x", ""},
      {"noext", "noext", ""},   {"dir.x/file.d", "dir.x/file", "d"}, {"c:.x", "c:", "x"},
      {"C:x.y:z", "C:x.y:z", ""}, {".hidden", "", "hidden"},
  };
  // Slash, backslash and colon all end the search for an extension, so the dot in C:x.y:z does not
  // count, while the one in c:.x does. The dot itself goes into neither part, which makes "x." and
  // "x" split alike.
  for (const Case& c : cases) {
    SplitName s = split_name(c.name);
    EXPECT_EQ(s.base, c.base) << c.name;
    EXPECT_EQ(s.ext, c.ext) << c.name;
  }
}

// Runs the whole cycle of open, write and close. Without the close the new bytes would be dropped
// and the old file would stay.
void write_closed(BackupWriter& backups, const std::string& name, const std::string& bytes) {
  Output out = backups.open(name, true);
  out.write(bytes);
  out.close();
}

// Members are destroyed in reverse order, so the writer goes before the session it was built on,
// and the directory goes last. Keep the declarations in this order.
class FileTest : public ::testing::Test {
 protected:
  TempDir dir;
  Session session{fixture::test_console()};
  BackupWriter backups{session};
};

TEST_F(FileTest, LoadFileMessagesAndLimit) {
  struct Case {
    const char* name;
    long long size;  // -1: do not create
    bool loads;
    // Each %s stands for the full path, which is known only once the temporary directory exists.
    const char* console;
  } cases[] = {
      {"empty", 0, true, "WARNING: [%s] is a 0 byte file\n"},
      {"missing", -1, false, "ERROR: error loading [%s]\n"},
      {"small", 5, true, ""},
      {"max", kMaxFileSize, true, ""},
      {"toobig", kMaxFileSize + 1, false,
       "ERROR: [%s] has size 16777212: TOO BIG FOR KAVIX (max 16777211)\nERROR: error loading [%s]\n"},
  };
  for (const Case& c : cases) {
    std::string path = dir / c.name;
    if (c.size >= 0) write_file(path, std::string(static_cast<size_t>(c.size), 'k'));
    // Hides the fixture's session on purpose: with a console of its own, a case compares only the
    // messages it caused itself.
    Session session{fixture::test_console()};
    std::string got;
    bool loaded = true;
    try {
      got = load_file(session, path);
    } catch (const Failure& f) {
      loaded = false;
      // Here the exception's own text is compared as well; the missing file is checked through the
      // console output alone.
      if (c.size > kMaxFileSize) {
        EXPECT_EQ(std::string(f.what()), "error loading " + path);
      }
    }
    std::string out = session.console.printed();
    EXPECT_EQ(loaded, c.loads) << c.name;
    if (loaded) {
      EXPECT_EQ(static_cast<long long>(got.size()), c.size) << c.name;
    }
    std::string expect = c.console;
    // Replaces each placeholder in turn, as the message for the oversized file has two. The loop
    // ends only because the path put in does not contain %s itself.
    for (size_t p; (p = expect.find("%s")) != std::string::npos;) expect.replace(p, 2, path);
    EXPECT_EQ(out, expect) << c.name;

    // The same file as Bytes: the same bytes, messages and failures.
    Session as_bytes{fixture::test_console()};
    try {
      std::shared_ptr<const Bytes> b = load_bytes(as_bytes, path);
      EXPECT_TRUE(c.loads) << c.name;
      EXPECT_TRUE(b->view() == got) << c.name;
    } catch (const Failure&) {
      EXPECT_FALSE(c.loads) << c.name;
    }
    EXPECT_EQ(as_bytes.console.printed(), expect) << c.name;
  }
}

TEST(Files, BytesOfEverySize) {
  // Below and above the size that gets a block of its own.
  for (size_t size : {size_t{0}, size_t{1}, (size_t{2} << 20) - 1, size_t{2} << 20, (size_t{5} << 20) + 3}) {
    Bytes b(size);
    // The second term shifts the pattern by one every 4099 bytes. With i * 7 alone the bytes
    // repeat every 256, and data misplaced by a whole 4096-byte page would look right.
    for (size_t i = 0; i < size; ++i) b.data()[i] = static_cast<char>(i * 7 + i / 4099);
    ASSERT_EQ(b.view().size(), size);
    EXPECT_EQ(b.view().data(), b.data());
    // Mismatches are added up and checked once, so that a bad block gives one failure and not
    // millions.
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += b.view()[i] != static_cast<char>(i * 7 + i / 4099);
    EXPECT_EQ(wrong, 0u) << size;
  }
  EXPECT_EQ(Bytes(std::string("kept")).view(), "kept");
}

TEST_F(FileTest, QueriesNeverFail) {
  write_file(dir / "f", "abc");
  EXPECT_EQ(file_size(dir / "f"), 3);
  // A missing file has size 0, just like an empty one, so a caller cannot tell them apart by size.
  // The queries below likewise answer false or an empty list where they could have thrown.
  EXPECT_EQ(file_size(dir / "none"), 0);
  EXPECT_TRUE(is_directory(dir.path()));
  EXPECT_FALSE(is_directory(dir / "f"));
  EXPECT_FALSE(is_directory(dir / "none"));
  EXPECT_TRUE(list_directory(dir / "none").empty());
  write_file(dir / "g", "");
  std::vector<std::string> entries = list_directory(dir.path());
  std::vector<std::string> platform = frame::read_directory(dir.path());
  std::reverse(platform.begin(), platform.end());
  EXPECT_EQ(entries, platform);  // the reverse of the platform's order
  EXPECT_EQ(entries.size(), 4u);  // ".", "..", f and g
}

TEST_F(FileTest, OneBackupPerNormalisedName) {
  std::filesystem::create_directories(dir / "game/override");
  std::filesystem::create_directories(dir / "backup");
  write_file(dir / "game/override/x.itm", "old");
  // Backups go into a subdirectory named after the number, here backup/7, and the list beside them
  // is UNINSTALL.7.
  backups.start_backup_directory(dir / "backup", 7);
  std::string first = dir / "game/override/x.itm";
  // The same file under other spellings: a second backup would copy the mod's own version.
  for (std::string name : {first, dir / "GAME\\OVERRIDE\\X.ITM", dir / "game/./override//x.itm",
                           dir / "game/override/../override/X.itm"}) {
    // The first round saves "old"; the later ones must recognise the file despite changed case,
    // backslashes, doubled slashes and dot segments. If they did not, the backup would end up
    // holding "new".
    Output out = backups.open(name, true);
    out.write("new");
    out.close();
  }
  backups.open(dir / "game/override/new.itm", true).close();
  // The temporary channel is destroyed at the end of this statement, so "dropped" never reaches
  // x.itm and the file still reads "new" below.
  backups.open(dir / "game/override/x.itm", true).write("dropped");  // never closed
  backups.forget();
  EXPECT_EQ(read_file(dir / "backup/7/x.itm"), "old");
  EXPECT_EQ(read_file(first), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "backup/7/new.itm"));  // did not exist yet
  EXPECT_EQ(list_directory(dir / "game/override").size(), 4u);      // no half-written copies left
  // One line per file, in the order of first opening and with the first spelling used: "copy" for
  // a file whose old bytes were saved, "new" for one that was not there.
  EXPECT_EQ(read_file(dir / "backup/7/UNINSTALL.7"),
            fixture::marked_list({"copy " + first, "new " + dir / "game/override/new.itm"}));
}

TEST_F(FileTest, BackupListMarksAndOldLists) {
  using M = BackupMark;
  // In a marked list the first word is the mark and the rest of the line the name, spaces
  // included, so "new a b.itm" gives "a b.itm". An unknown mark, or a mark without a name, keeps
  // the whole line as the name. In an unmarked list empty lines are skipped.
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, M>> lines;
  } cases[] = {
      // Lists from before marks: every line a name, whatever it looks like.
      {"a.itm\n\nnew b.itm\n", {{"a.itm", M::Unmarked}, {"new b.itm", M::Unmarked}}},
      {fixture::marked_list({"new a b.itm", "empty e.2da", "copy c.itm", "old d.itm", "copy"}),
       {{"a b.itm", M::Absent}, {"e.2da", M::Empty}, {"c.itm", M::Copied}, {"old d.itm", M::Unknown},
        {"copy", M::Unknown}}},
      {fixture::marked_list({}), {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, M>> got;
    for (const BackupListLine& l : read_backup_list(c.text)) got.emplace_back(l.file, l.mark);
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

TEST_F(FileTest, NewBackupDirectoryStartsAFreshSet) {
  write_file(dir / "a", "one");
  // The writer remembers which files it has saved only for the current directory. Set 1 gets
  // "one"; after the switch the same file is saved again as it then stands, so set 2 gets "two".
  backups.start_backup_directory(dir.path(), 1);
  write_closed(backups, dir / "a", "two");
  backups.start_backup_directory(dir.path(), 2);
  write_closed(backups, dir / "a", "three");
  const std::string out = session.console.printed();
  backups.forget();
  EXPECT_EQ(read_file(dir / "1/a"), "one");
  EXPECT_EQ(read_file(dir / "2/a"), "two");
  EXPECT_EQ(read_file(dir / "a"), "three");
  // The slash operator binds tighter than plus, so each path is joined first and then set between
  // the brackets.
  EXPECT_EQ(out, "[" + dir / "a" + "] backed up to [" + dir / "1/a" + "]\n[" + dir / "a" +
                     "] backed up to [" + dir / "2/a" + "]\n");
}

TEST_F(FileTest, BackupDirectoryThatCannotBeMadeFailsTheStart) {
  write_file(dir / "plain", "a file where a directory must go");
  std::filesystem::create_directories(dir / "ro");
  chmod((dir / "ro").c_str(), 0555);
  struct Case {
    // The directory under which the numbered one is to be made. Only that last level is created,
    // so a missing parent such as no/such is an error and is not filled in.
    std::string base;
    const char* reason;
  } cases[] = {
      {dir / "no/such", "cannot make it: No such file or directory"},
#ifdef _WIN32
      {dir / "plain", "cannot make it: No such file or directory"},  // as Windows says it
#else
      {dir / "plain", "cannot make it: Not a directory"},
#endif
      {dir / "ro", "cannot make it: Permission denied"},
  };
  for (const Case& c : cases) {
#ifndef _WIN32
    if (c.base == dir / "ro" && geteuid() == 0) continue;  // the superuser writes anywhere
#else
    if (c.base == dir / "ro") continue;  // a directory's read-only attribute stops nothing
#endif
    std::string message;
    try {
      // The same writer is used for each case, so a failed start must neither count as a backup
      // nor hinder the next attempt.
      backups.start_backup_directory(c.base, 3);
    } catch (const Failure& f) {
      message = f.what();
    }
    EXPECT_EQ(message, "cannot use the backup directory [" + c.base + "/3]: " + c.reason);
    EXPECT_FALSE(backups.backed_up_anything());
  }
  chmod((dir / "ro").c_str(), 0755);
  EXPECT_EQ(read_file(dir / "plain"), "a file where a directory must go");
}

TEST_F(FileTest, ReadOnlyFileIsMadeWritableByItsOwner) {
  write_file(dir / "ro", "x");
  chmod((dir / "ro").c_str(), 0444);
  ASSERT_FALSE(frame::is_writable(dir / "ro"));
  // No backup directory has been started here; the write has to work all the same.
  write_closed(backups, dir / "ro", "y");
#ifdef _WIN32
  EXPECT_TRUE(frame::is_writable(dir / "ro"));  // the read-only attribute is all there is
#else
  struct stat st;
  ASSERT_EQ(stat((dir / "ro").c_str(), &st), 0);
  // The mask strips the file type bits. Going from 0444 to 0644 adds write permission for the
  // owner alone; group and others stay read-only.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif
  EXPECT_EQ(read_file(dir / "ro"), "y");
}

TEST(Platform, ViewRewrite) {
  const std::string viewer = frame::view_program();
#ifdef _WIN32
  EXPECT_EQ(viewer, "notepad");
#endif
  // Only the first four characters of the whole command are compared, ignoring case. No word end
  // is required, so ViEwer keeps its "er", and a "view" on a second line is left alone.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"view readme.txt", viewer + " readme.txt"},
      {"VIEW x", viewer + " x"},
      {"ViEwer", viewer + "er"},
      {"preview x", "preview x"},
      {"echo a\nview b", "echo a\nview b"},
      {"vie", "vie"},
  };
  for (const Case& c : cases) EXPECT_EQ(frame::view_rewrite(c.in), c.out) << c.in;
  EXPECT_EQ(frame::slash_conversion("a/b\\c/"), "a\\b\\c\\");
}

TEST(Console, LogRouting) {
  TempDir dir;
  Console console = Console::scripted({});
  // With no log open this text is lost, log_or_print falls back to the screen, and log_and_print
  // reaches the screen only. None of it is held back for the log opened later.
  console.log_only("only %d\n", 1);
  console.log_or_print("either %s\n", "a");
  console.log_and_print("both\n");
  console.print_stdout("out ");
  // The arguments are joined with spaces into the header of the log, which is why the expected
  // text begins with the command line.
  console.open_log(dir / "x.log", {"kavix", "--log", "x.log"});
  EXPECT_EQ(console.log_file_name(), dir / "x.log");
  console.log_only("only %d\n", 2);
  // With a log open this goes to the log alone. log_and_print goes to both places and print_stdout
  // still only to the screen, so "b" must be absent from printed().
  console.log_or_print("either %s\n", "b");
  console.log_and_print("both %5.2f\n", 1.5);
  console.print_stdout("out\n");
  // Texts formatted already go out whole, NUL bytes and all.
  console.log_and_print_text(std::string("n\0l\n", 4));
  console.log_or_print_text(std::string("o\0r\n", 4));
  console.log_only_text(std::string("l\0g\n", 4));
  console.close_log();
  EXPECT_FALSE(console.log_is_open());
  // Once the log is closed, the text goes to the screen again.
  console.log_or_print_text("closed\n");
  EXPECT_EQ(console.printed(), "either a\nboth\nout both  1.50\nout\n" + std::string("n\0l\n", 4) + "closed\n");
  EXPECT_EQ(fixture::read_text(dir / "x.log"), "Kavix v 97 Log\n\n kavix --log x.log\nonly 2\neither b\nboth  1.50\n" +
                                          std::string("n\0l\no\0r\nl\0g\n", 12));
}

TEST(Console, UnopenableLogKeepsThePreviousState) {
  TempDir dir;
  for (bool open_before : {false, true}) {
    Console console = Console::scripted({});
    if (open_before) console.open_log(dir / "first.log", {"kavix"});
    console.open_log("/no/such/dir/x.log", {"kavix"});
    const std::string out = console.printed();
    // Only the start is compared, because the reason after the colon is the system's own wording.
    // The warning itself goes to the screen and not into a log that is already open, as the exact
    // content of first.log shows.
    EXPECT_THAT(out, StartsWith("WARNING: unable to open log file [/no/such/dir/x.log]: "));
    EXPECT_NE(out.back(), '\n');
    EXPECT_EQ(console.log_is_open(), open_before);
    EXPECT_EQ(console.log_file_name(), open_before ? dir / "first.log" : "");
    // With the first log still open this line must arrive there, which proves that the failed
    // attempt did not disturb it. Without one it simply vanishes.
    console.log_only("still here\n");
    console.close_log();
    if (open_before) {
      EXPECT_EQ(fixture::read_text(dir / "first.log"), "Kavix v 97 Log\n\n kavix\nstill here\n");
    }
  }
}

#ifndef _WIN32
// A log file that has a second name (a component's backup of it) is started anew, not
// truncated: the other name keeps what it held.
TEST(Console, LogWithAnotherNameLeavesThatNameAlone) {
  TempDir dir;
  fixture::write_file(dir / "x.log", "the old log");
  ASSERT_TRUE(frame::link_file(dir / "x.log", dir / "backup-of-x"));
  Console console = Console::scripted({});
  console.open_log(dir / "x.log", {"kavix"});
  console.close_log();
  EXPECT_EQ(fixture::read_text(dir / "x.log"), "Kavix v 97 Log\n\n kavix\n");
  EXPECT_EQ(fixture::read_text(dir / "backup-of-x"), "the old log");
}
#endif

TEST(Console, ScriptedAnswersThenTheEndOfInputAndFailedItems) {
  Console console = Console::scripted({"first", "", "third"});
  EXPECT_FALSE(console.any_item_failed());
  EXPECT_EQ(console.read_line(), "first");
  // An empty answer is a real line and differs from the end of input, which is nullopt and stays
  // so however often it is asked for.
  EXPECT_EQ(console.read_line(), "");
  // Noting a failure between two answers must not use one up, and the flag stays set through the
  // reads that follow.
  console.note_failed_item();
  EXPECT_EQ(console.read_line(), "third");
  EXPECT_EQ(console.read_line(), std::nullopt);
  EXPECT_EQ(console.read_line(), std::nullopt);
  EXPECT_TRUE(console.any_item_failed());
  EXPECT_EQ(console.printed(), "");
}

TEST(Timings, TreeAccumulatesSortsAndNests) {
  frame::Timings timings;
  auto spin = [](int n) {
    // Volatile keeps the compiler from removing a loop whose result is never used; without it the
    // runs would take no time and could not be sorted.
    volatile double x = 0;
    for (int i = 0; i < n; ++i) x = x + i * 0.5;
  };
  // The nested run takes several milliseconds: Windows' clock() counts in whole ones.
  frame::time(timings, "loading files", [&] { spin(8000000); });
  // The inner run has the same label as a top-level one but gets an entry of its own under its
  // parent. The two outer runs are added together: 16 million rounds against 2 million, which puts
  // them first.
  frame::time(timings, "parsing .d files", [&] {
    frame::time(timings, "loading files", [&] { spin(2000000); });
  });
  frame::time(timings, "loading files", [&] { spin(8000000); });
  // The exception passes through to the caller, but the entry must still be closed on the way.
  // Otherwise "after failure" would be indented beneath "failing".
  EXPECT_THROW(frame::time(timings, "failing", [] { throw Failure("x"); }), Failure);
  frame::time(timings, "after failure", [] {});
  TempDir dir;
  std::FILE* f = std::fopen((dir / "t").c_str(), "w");
  Output out(f, "t");
  timings.write_table(out, "\n\t\tKavix Timings\n");
  out.close();
  std::string table = fixture::read_text(dir / "t");
  // Labels: each once; the nested one indented under its parent; the failure did not nest later runs.
  std::vector<std::string> lines;
  // Counts only lines that end in a newline: an empty one, the title, TOTAL and five entries make
  // eight.
  for (size_t p = 0, q; (q = table.find('\n', p)) != std::string::npos; p = q + 1)
    lines.push_back(table.substr(p, q - p));
  ASSERT_EQ(lines.size(), 8u) << table;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "\t\tKavix Timings");
  EXPECT_EQ(lines[2].substr(0, 40), "TOTAL                                   ");
  EXPECT_EQ(lines[3].substr(0, 15), "  loading files");  // the largest time comes first
  EXPECT_EQ(lines[4].substr(0, 18), "  parsing .d files");
  EXPECT_EQ(lines[5].substr(0, 17), "    loading files");
  EXPECT_EQ(lines[6].substr(0, 15), "  after failure");
  EXPECT_EQ(lines[7].substr(0, 9), "  failing");
  // The label with its indent fills 30 columns, the time is right-aligned in the next 16, and " s"
  // takes the last two.
  EXPECT_EQ(lines[3].size(), 30u + 10 + 6 + 2);
  frame::Timings fresh;
  // A label wider than its column is not cut but pushes the time to the right: 42 characters with
  // the indent, then 11 blanks and "0.000" for the 16 columns of the time.
  frame::time(fresh, std::string(40, 'L'), [] {});
  std::FILE* g = std::fopen((dir / "u").c_str(), "w");
  Output out2(g, "u");
  fresh.write_table(out2, "");
  out2.close();
  EXPECT_THAT(fixture::read_text(dir / "u"), HasSubstr("  " + std::string(40, 'L') + "           0.000 s\n"));
}

}  // namespace
}  // namespace kavix::frame

namespace kavix::frame {
namespace {

// A write that the system refuses, or a channel dropped unclosed, leaves the old file whole,
// whether the new bytes went beside it or, with no room for a file beside it, into it.
TEST(SafeWrites, OldFileStaysUnlessTheChannelClosesWell) {
  TempDir dir;
  const std::string target = dir.write("t.out", "old bytes");
  {
    // The inner block destroys the channel without a close, which is what the check after it
    // relies on.
    Output o = open_replacing(target, true);
    o.write("new bytes that are never closed");
  }
  EXPECT_EQ(read_file(target), "old bytes");
  // Opened for update because "wb" would empty the file before the channel had taken charge of it.
  std::FILE* f = std::fopen(target.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  {
    // The old bytes are handed over so that they can be put back if the channel is dropped. The
    // text written here is longer than them, so putting them back must also shorten the file.
    Output o = Output::in_place(f, target, std::string("old bytes"));
    o.write("longer new bytes written in place");
  }
  EXPECT_EQ(read_file(target), "old bytes");
  f = std::fopen(target.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  Output o = Output::in_place(f, target, std::string("old bytes"));
  // Shorter than the old content: unless close() cuts the file at the new length, it would read
  // "new bytes".
  o.write("new");
  o.close();
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "t.out");
}

// A new file is written under its own name, with no temporary beside it; an existing one is
// replaced whole or not at all; a new file that never closed well is gone.
TEST(SafeWrites, NewFilesAreWrittenDirectlyAndExistingOnesReplaced) {
  TempDir dir;
  Console console = Console::scripted({});
  const std::string made = dir.path() + "/n.out";
  {
    Output o = open_new_or_replacing(console, made, true);
    // There was no earlier file to keep, so dropping the channel has to remove the name altogether
    // and not leave an empty or partial file.
    o.write("dropped");
  }
  EXPECT_FALSE(std::filesystem::exists(made));
  {
    Output o = open_new_or_replacing(console, made, true);
    o.write("new");
    EXPECT_EQ(read_file(made), "");  // already there under its name while it is written
    o.close();
  }
  EXPECT_EQ(read_file(made), "new");
  const std::string target = dir.write("t.out", "old bytes");
  {
    Output o = open_new_or_replacing(console, target, true);
    o.write("longer bytes that are never closed");
    // Even while the channel is open, readers of the existing file see its old content, since the
    // new bytes do not go into it before the close.
    EXPECT_EQ(read_file(target), "old bytes");
  }
  EXPECT_EQ(read_file(target), "old bytes");
  Output o = open_new_or_replacing(console, target, true);
  o.write("new");
  o.close();
  EXPECT_EQ(read_file(target), "new");
  // Just n.out and t.out may remain. The name check also catches a temporary file left behind by
  // any of the dropped channels.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(is_replacement_name(e.path().filename().string())) << e.path();
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

// Pieces go out in order however many there are (more than one system call takes) and
// whatever the channel; a refused write fails the channel.
TEST(SafeWrites, GatheredPiecesArriveInOrder) {
  TempDir dir;
  std::string big(300000, 'b'), expected;
  std::vector<std::string> small;
  for (int i = 0; i < 3000; ++i) small.push_back(std::to_string(i) + ",");
  // The pieces are views and own nothing. The list of small strings has to be complete before
  // views of it are taken, as further growth would move the strings and leave the views dangling.
  std::vector<std::string_view> pieces{"head:", "", big};
  for (const std::string& s : small) pieces.push_back(s);
  pieces.push_back("");
  pieces.push_back(":tail");
  for (std::string_view p : pieces) expected += p;

  const std::string target = dir.write("g.out", "old");
  Output o = open_replacing(target, true);
  // Plain writes on both sides show that text still held in the channel goes out before the
  // gathered pieces and that later text follows them.
  o.write("before,");
  o.write_gathered(pieces);
  o.write(",after");
  o.close();
  // Compared inside EXPECT_TRUE so that a failure does not print hundreds of kilobytes.
  EXPECT_TRUE(read_file(target) == "before," + expected + ",after");

  Output m = Output::memory("m");
  m.write_gathered(pieces);
  EXPECT_TRUE(*m.text() == expected);

  // On Linux this device opens normally and then refuses each write as if the disk were full.
  // Where it does not exist, the test is marked as skipped after the checks above have run.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  Output f(full, "/dev/full");
  EXPECT_THROW(f.write_gathered(pieces), WriteFailure);
  // One byte could otherwise wait in a buffer unnoticed; it must throw because the channel has
  // already failed.
  EXPECT_THROW(f.write("x"), WriteFailure);
}

}  // namespace
}  // namespace kavix::frame
