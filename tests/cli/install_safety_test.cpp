// Installs that must not lose a player's file: odd spellings, UNINSTALL in the middle of a
// component, backups that cannot be made, damaged lists and logs, and what killed runs leave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "threemods.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The second COPY in each component names the first one's target again, spelled with other
// slashes, dots and letter case. Taken for a different file, it would be backed up as "one", the
// mod's own text, and that would come back later in place of "original x".
TEST(InstallSafety, OneFileUnderTwoSpellingsKeepsItsOriginal) {
  InstallGame game;
  game.dir.write("override/X.2DA", "original x");
  game.dir.write("override/Y.2DA", "original y");
  game.dir.write("mymod/one", "one");
  game.dir.write("mymod/two", "two");
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~kept~ COPY ~mymod/one~ ~override/X.2DA~ ~mymod/two~ ~./override//x.2da~\n"
                 "BEGIN ~rolled back~ COPY ~mymod/one~ ~override\\Y.2DA~ ~mymod/two~ ~override/./y.2da~\n"
                 "  FAIL ~stop~\n");
  RunResult r = game.kavix({"M.TP2", "--yes"});
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [kept]")) << r.out;
  EXPECT_EQ(game.file("override/X.2DA"), "two");
  EXPECT_EQ(game.file("override/Y.2DA"), "original y");
  // Exactly one line, in the spelling used first: a line for ./override//x.2da as well would mean
  // a second backup of the same file.
  EXPECT_EQ(game.file("mymod/backup/0/UNINSTALL.0"), fx::marked_list({"copy override/X.2DA"}));
  r = game.kavix({"M.TP2", "--uninstall"});
  EXPECT_EQ(game.file("override/X.2DA"), "original x") << r.out;
}

TEST(InstallSafety, UninstallActionAfterAWriteFailsTheComponent) {
  ThreeMods game;
  for (const char* mod : {"A.TP2", "B.TP2"}) ASSERT_EQ(game.kavix({mod, "--yes"}).code, 0);
  // Taken with A and B installed, so the D0 row that [late] appends before it fails must be gone
  // again.
  const std::string table = game.file("override/HPCLASS.2DA");
  game.dir.write("D.TP2",
                 "BACKUP ~d/backup~ AUTHOR ~d~\n"
                 "BEGIN ~late~ APPEND ~HPCLASS.2DA~ ~D0 7 8~ UNINSTALL ~A.TP2~ ~0~\n"
                 "BEGIN ~early~ UNINSTALL ~A.TP2~ ~0~ APPEND ~HPCLASS.2DA~ ~D1 9 9~\n");
  // The installer makes the numbered directory under BACKUP but not BACKUP's own, as the "missing"
  // case of the next test shows.
  fs::create_directories(game.dir / "d/backup");
  RunResult r = game.kavix({"D.TP2"}, "y\nn\n");
  EXPECT_THAT(r.out,
              HasSubstr("ERROR: UNINSTALL of A.TP2 component #0 comes after this component's first write; put "
                        "UNINSTALL before the component's writes\n"))
      << r.out;
  EXPECT_EQ(game.file("override/HPCLASS.2DA"), table);
  const std::vector<std::pair<std::string, int>> a_and_b(kAllInstalled.begin(), kAllInstalled.begin() + 7);
  EXPECT_EQ(game.log_components(), a_and_b);

  // Before any write it takes A's component out and the others go back on top.
  r = game.kavix({"D.TP2"}, "n\ny\n");
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [early]")) << r.out;
  // D1 stands before B0 although B was installed earlier: B comes out so that A can, D1 is
  // appended to the bare table, and B0 is appended again after it.
  EXPECT_EQ(game.file("override/HPCLASS.2DA"), "2DA V1.0\n0\n   A B\nROW 1 2\nD1 9 9\nB0 3 4\n");
  for (const char* mod : {"D.TP2", "B.TP2", "A.TP2"}) game.kavix({mod, "--uninstall"});
  EXPECT_EQ(game.file("override/HPCLASS.2DA"), "2DA V1.0\n0\n   A B\nROW 1 2\n");
  EXPECT_EQ(game.file("Kavix.log"), kLogHeader);
}

// The component adds a new file and has no original to save, yet it must stop: the list by which
// it would be uninstalled goes into that directory.
TEST(InstallSafety, BackupDirectoryThatCannotBeMadeStopsTheComponentBeforeItsFirstWrite) {
#ifdef _WIN32
  GTEST_SKIP() << "directory modes and other users";
#else
  struct Case {
    const char* what;
    bool read_only;  // else missing
    // The system's own words for the failed creation: ENOENT when the parent mymod/backup does not
    // exist, EACCES when it takes no new entries.
    const char* reason;
  } cases[] = {
      {"missing", false, "cannot make it: No such file or directory"},
      {"read-only", true, "cannot make it: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallGame game;
    game.dir.write("M.TP2",
                   "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                   "BEGIN ~new table~ COPY ~mymod/a.itm~ ~override/NEW.2DA~\n");
    std::string program = kavix_binary();
    RunOptions opt;
    opt.cwd = game.dir.path();
    if (c.read_only) {
      // Run as nobody where root would write anyway: the game, the program and the mod are open to all.
      if (geteuid() == 0) {
        // Root passes over directory modes, so the read-only case would not fail for it. The copy
        // lies where the loop below can open it to the other user, whatever the modes on the way
        // to the original binary.
        program = game.dir / "kavix";
        fs::copy_file(kavix_binary(), program);
        for (const auto& e : fs::recursive_directory_iterator(game.dir.path()))
          fs::permissions(e.path(), fs::perms::all & ~fs::perms::set_uid);
        // The iterator yields what is inside the folder and not the folder itself.
        fs::permissions(game.dir.path(), fs::perms::all);
        opt.uid = 65534;
      }
      // Mode 0555: the directory can be listed and entered, but 0 cannot be made in it. This has
      // to follow the loop above, which would open it up again.
      fs::permissions(game.dir / "mymod/backup", fs::perms::owner_read | fs::perms::owner_exec |
                                                     fs::perms::group_read | fs::perms::group_exec |
                                                     fs::perms::others_read | fs::perms::others_exec);
    } else {
      fs::remove_all(game.dir / "mymod/backup");
    }
    RunResult r = run(program, {"M.TP2", "--yes"}, opt);
    EXPECT_THAT(r.out, HasSubstr("ERROR: cannot use the backup directory [mymod/backup/0]: " + std::string(c.reason)))
        << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("SUCCESSFULLY INSTALLED"))) << r.out;
    EXPECT_FALSE(game.exists("override/NEW.2DA"));
    EXPECT_EQ(game.log_components(), (std::vector<std::pair<std::string, int>>{}));
    // Gives the owner write access back after the read-only case. The check is there because
    // fs::permissions throws on a path that does not exist.
    if (fs::exists(game.dir / "mymod/backup")) fs::permissions(game.dir / "mymod/backup", fs::perms::owner_all);
  }
#endif
}

TEST(InstallSafety, ListLineWithoutItsStateOrCopyLeavesItsFileAlone) {
  InstallGame game;
  game.dir.write("override/a.itm", "the game's a");
  game.dir.write("override/b.itm", "the game's b");
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~items~ COPY ~mymod/b.itm~ ~override/a.itm~ ~mymod/b.itm~ ~override/b.itm~ "
                 "~mymod/b.itm~ ~override/new.itm~\n");
  ASSERT_EQ(game.kavix({"M.TP2", "--yes"}).code, 0);
  // A damaged list: a stray line, and a copy removed by hand.
  const std::string list = "mymod/backup/0/UNINSTALL.0";
  // A proper line gives a state before the path, as in "copy override/X.2DA". This is a bare path
  // to a file of the game, and guessing that the mod had created it would delete it.
  game.dir.write(list, game.file(list) + "chitin.key\n");
  fs::remove(game.dir / "mymod/backup/0/b.itm");
  const std::string key = game.file("chitin.key");
  RunResult r = game.kavix({"M.TP2", "--uninstall"});
  EXPECT_THAT(r.out, HasSubstr("WARNING: [chitin.key] is left as it is: its line in [" + list + "] is damaged\n"))
      << r.out;
  EXPECT_THAT(r.out,
              HasSubstr("WARNING: [override/b.itm] is left as it is: its backup copy [mymod/backup/0/b.itm] is "
                        "missing\n"))
      << r.out;
  EXPECT_EQ(game.file("chitin.key"), key);
  // The mod's version stays: with the copy gone, deleting it would leave the game with no b.itm at
  // all.
  EXPECT_EQ(game.file("override/b.itm"), "the B mod's item");
  EXPECT_EQ(game.file("override/a.itm"), "the game's a");
  EXPECT_FALSE(game.exists("override/new.itm"));
  // The component leaves the log in spite of the two warnings, so damage of this kind does not
  // block an uninstall.
  EXPECT_EQ(game.file("Kavix.log"), kLogHeader);
}

TEST(InstallSafety, NextRunRemovesTheTemporariesOfAStoppedOne) {
  InstallGame game;
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~out~ COPY ~mymod/a.itm~ ~mymod/out/a.itm~\n");
  game.dir.write("mymod/out/kept", "");
  ASSERT_EQ(game.kavix({"M.TP2", "--yes"}).code, 0);
  // Names of .kavix- and six letters or digits, in five folders. The last, mymod/out, counts
  // because the component's COPY wrote there.
  const std::vector<std::string> ours = {".kavix-Ab12Cd", "override/.kavix-000000", "mymod/backup/.kavix-zzzzzz",
                                         "mymod/backup/0/.kavix-a1b2c3", "mymod/out/.kavix-Q9q9Q9"};
  // Near misses: seven characters, a name that does not begin with .kavix-, five characters, and a
  // fitting name in a folder the mod has nothing to do with.
  const std::vector<std::string> others = {"override/.kavix-1234567", "override/x.kavix-123456",
                                           "override/.kavix-12345", "elsewhere/.kavix-abcdef"};
  for (const std::string& f : ours) game.dir.write(f, "half a file");
  for (const std::string& f : others) game.dir.write(f, "not ours");
  RunResult r = game.kavix({"M.TP2", "--uninstall"});
  for (const std::string& f : ours) {
    EXPECT_FALSE(game.exists(f)) << f;
    EXPECT_THAT(r.out, HasSubstr("Removed [" + f + "], a temporary file left by an earlier run that was stopped\n"))
        << r.out;
  }
  for (const std::string& f : others) EXPECT_EQ(game.file(f), "not ours") << f;
  EXPECT_FALSE(game.exists("mymod/out/a.itm"));
}

TEST(InstallSafety, DuplicatedLogEntryIsMergedAndUninstalledWhole) {
  InstallGame game;
  game.dir.write("M.TP2",
                 "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
                 "BEGIN ~new~ COPY ~mymod/a.itm~ ~override/new.itm~\n"
                 "BEGIN ~other~ COPY ~mymod/b.itm~ ~override/other.itm~\n");
  ASSERT_EQ(game.kavix({"M.TP2", "--yes"}).code, 0);
  // The log now names component 0, then 1, then 0 again. Walking through both entries of 0 would
  // meet it a second time with its file already gone.
  game.dir.write("Kavix.log", game.file("Kavix.log") + "~M.TP2~ #0 #0\n");
  RunResult r = game.kavix({"M.TP2", "--uninstall"});
  EXPECT_THAT(r.out,
              HasSubstr("WARNING: [Kavix.log] names [M.TP2] component 0 more than once; only its last entry is "
                        "kept (~M.TP2~ #0 #0)\n"))
      << r.out;
  EXPECT_FALSE(game.exists("override/new.itm"));
  EXPECT_FALSE(game.exists("override/other.itm"));
  EXPECT_EQ(game.file("Kavix.log"), kLogHeader);
}

TEST(InstallSafety, DamagedLogEntryStopsTheUninstallWalkUntouched) {
  ThreeMods game;
  game.install_all();
  const auto installed = game.game_files();
  // Found only after B's and C's components came out, it would have left them out.
  std::string log = game.file("Kavix.log");
  // The log is in order of installation and an uninstall works back from its end. Reaching A thus
  // means taking out C, B and then an entry whose mod does not exist.
  log.insert(log.find("~B.TP2~"), "~GONE.TP2~ #0 #0\n");
  game.dir.write("Kavix.log", log);
  RunResult r = game.kavix({"A.TP2"}, "u\nn\nn\n");
  EXPECT_THAT(r.out,
              HasSubstr("ERROR: cannot uninstall [A.TP2] component 0: the entry ~GONE.TP2~ #0 #0 of Kavix.log "
                        "cannot be taken out: "))
      << r.out;
  EXPECT_THAT(r.out, HasSubstr("delete that line from Kavix.log. Then try again.\n")) << r.out;
  // Files and log are as they were, so the whole way down to A must be checked before the first
  // component is taken out.
  EXPECT_EQ(game.game_files(), installed);
  EXPECT_EQ(game.file("Kavix.log"), log);
}

// A file whose folder takes no temporary file beside it is written in place: its backup must
// be a copy of its own, not a second name that the write would change with it.
TEST(InstallSafety, FileWrittenInPlaceKeepsItsBackup) {
#ifdef _WIN32
  GTEST_SKIP() << "needs another user for the read-only folder";
#else
  InstallGame game;
  game.dir.write("override/a.itm", "the game's a");
  game.dir.write("M.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~\nBEGIN ~one~ COPY ~mymod/b.itm~ ~override/a.itm~\n");
  RunOptions opt;
  opt.cwd = game.dir.path();
  opt.argv0 = "kavix";
  std::string program = kavix_binary();
  if (geteuid() == 0) {
    opt.uid = 65534;  // folder modes do not hold for root
    program = game.dir / "kavix";
    fs::copy_file(kavix_binary(), program);
  }
  // Files get 0666 so that the other user can overwrite a.itm itself; folders and the program need
  // the execute bits too, to be entered and run.
  for (const auto& e : fs::recursive_directory_iterator(game.dir.path()))
    fs::permissions(e.path(), e.is_directory() || e.path() == program ? fs::perms::all : fs::perms(0666));
  fs::permissions(game.dir.path(), fs::perms::all);
  // With 0555 no name can be added or replaced in override, which rules out renaming a temporary
  // file over a.itm. The file's own mode still permits writing to it.
  fs::permissions(game.dir / "override", fs::perms(0555));
  RunResult r = run(program, {"M.TP2", "--yes"}, opt);
  fs::permissions(game.dir / "override", fs::perms::all);
  EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [one]")) << r.out;
  EXPECT_EQ(game.file("override/a.itm"), "the B mod's item");
  // A hard link would read "the B mod's item" here, since both names would lead to the bytes just
  // written.
  EXPECT_EQ(game.file("mymod/backup/0/a.itm"), "the game's a");
  r = game.kavix({"M.TP2", "--uninstall"});
  EXPECT_EQ(game.file("override/a.itm"), "the game's a") << r.out;
#endif
}

#ifndef _WIN32
// The calls of a traced run, one per line.
std::vector<std::string> traced(const InstallGame& game, const std::vector<std::string>& args) {
  const std::string out = game.dir / "trace.txt";
  // Plain and "at" forms are both listed because the C library may use either, depending on the
  // platform. Other calls are filtered out, so the next line of the trace is the next call of
  // these kinds.
  run_traced(game.dir.path(), {"-o", out, "-e", "trace=mkdir,mkdirat,openat,fsync,rename,renameat,link,linkat,unlink,unlinkat"}, args);
  std::vector<std::string> lines;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
#endif

TEST(InstallSafety, NewBackupDirectoryAndListLastThroughAPowerLoss) {
#ifdef _WIN32
  GTEST_SKIP() << "system call traces";
#else
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  InstallGame game;
  game.dir.write("override/a.itm", "the game's a");
  game.dir.write("M.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~\nBEGIN ~one~ COPY ~mymod/a.itm~ ~override/a.itm~\n");
  const std::vector<std::string> calls = traced(game, {"M.TP2", "--yes"});
  ASSERT_TRUE(game.exists("mymod/backup/0/UNINSTALL.0"));
  // After each creation on the way to a backup, its directory is opened and synced, before the
  // game's file is replaced.
  const std::regex replaced("rename(at)?\\(.*\"override/a.itm\"");
  // The index of that call is the deadline: a sync after it does not count.
  size_t replacement = 0;
  while (replacement < calls.size() && !std::regex_search(calls[replacement], replaced)) ++replacement;
  ASSERT_LT(replacement, calls.size()) << "override/a.itm never replaced";
  // Finds the creation, then an opening of the directory after it, and looks for an fsync of the
  // descriptor that opening returned. For example, openat(AT_FDCWD, "mymod/backup",
  // O_RDONLY|O_DIRECTORY) = 5 must be followed by fsync(5) = 0, with other calls allowed in
  // between.
  auto synced_after = [&](const std::regex& made, const std::string& dir) {
    size_t i = 0;
    while (i < calls.size() && !std::regex_search(calls[i], made)) ++i;
    if (i == calls.size()) return ::testing::AssertionFailure() << "not made: " << dir;
    // A failed call shows = -1, which the digits at the end do not match.
    const std::regex opened("openat\\([^,]*, \"" + dir + "\", [^)]*O_DIRECTORY[^)]*\\) = ([0-9]+)");
    for (++i; i < replacement; ++i) {
      std::smatch m;
      if (!std::regex_search(calls[i], m, opened)) continue;
      // The + after the space allows for strace's padding, which lines up the results of short
      // calls.
      const std::regex fsync("fsync\\(" + m[1].str() + "\\) += 0");
      for (size_t j = i + 1; j < replacement; ++j)
        if (std::regex_search(calls[j], fsync)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << dir << " not synced after the creation before the file was replaced";
  };
  // What must be synced is the directory that holds the new name: mymod/backup for the directory
  // 0, and mymod/backup/0 for the list and the link made inside it.
  EXPECT_TRUE(synced_after(std::regex("mkdir(at)?\\(.*\"mymod/backup/0\""), "mymod/backup"));
  EXPECT_TRUE(synced_after(std::regex("openat\\(.*\"mymod/backup/0/UNINSTALL.0\".*O_CREAT"), "mymod/backup/0"));
  // The backup is a second name of the game's file: no bytes are copied.
  EXPECT_TRUE(synced_after(std::regex("link(at)?\\(.*\"override/a.itm\".*\"mymod/backup/0/a.itm\""), "mymod/backup/0"));
  // And the list, whose line names the file, after the link.
  std::smatch list;
  // One index runs through the three searches below, so they must be met in order: list opened,
  // link made, list synced. Without that sync before the replacement, a power loss could leave
  // a.itm replaced and no lasting record of it.
  size_t i = 0;
  const std::regex list_opened("openat\\(.*\"mymod/backup/0/UNINSTALL.0\".*O_CREAT.*\\) = ([0-9]+)");
  while (i < calls.size() && !std::regex_search(calls[i], list, list_opened)) ++i;
  ASSERT_LT(i, calls.size());
  const std::regex linked("link(at)?\\(.*\"mymod/backup/0/a.itm\"");
  while (i < calls.size() && !std::regex_search(calls[i], linked)) ++i;
  const std::regex list_synced("fsync\\(" + list[1].str() + "\\) += 0");
  while (i < replacement && !std::regex_search(calls[i], list_synced)) ++i;
  EXPECT_LT(i, replacement) << "the list is not synced between the link and the replacement";
#endif
}

// Uninstalling puts back the game's file itself, as it was (the backup was a second name of it),
// and what it put back or deleted is on the disk before the list that names it goes.
TEST(InstallSafety, UninstallGivesBackTheFileItselfAndSyncsBeforeTheListGoes) {
#ifdef _WIN32
  GTEST_SKIP() << "system call traces";
#else
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  InstallGame game;
  game.dir.write("override/a.itm", "the game's a");
  game.dir.write("M.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~\nBEGIN ~one~ COPY ~mymod/b.itm~ ~override/a.itm~ "
                          "~mymod/b.itm~ ~data/b.itm~\n");
  // A mode unlikely to come about by default, so a file made anew with the same bytes would show
  // in st_mode.
  fs::permissions(game.dir / "override/a.itm", fs::perms(0640));
  struct stat before {};
  ASSERT_EQ(::stat((game.dir / "override/a.itm").c_str(), &before), 0);
  ASSERT_EQ(game.kavix({"M.TP2", "--yes"}).code, 0);
  const std::vector<std::string> calls = traced(game, {"M.TP2", "--uninstall"});
  struct stat after {};
  ASSERT_EQ(::stat((game.dir / "override/a.itm").c_str(), &after), 0);
  // The same inode number means that the file came back by a change of names; a copy written
  // during the uninstall would be another file.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(game.file("override/a.itm"), "the game's a");
  EXPECT_FALSE(game.exists("data/b.itm"));
  // Where the new file was deleted, opened as a directory to be synced, and synced at once,
  // before the list is deleted.
  const std::regex opened("openat\\([^,]*, \"data\", O_RDONLY\\|O_DIRECTORY\\) = ([0-9]+)");
  const std::regex list_deleted("unlink(at)?\\(.*\"mymod/backup/0/UNINSTALL.0\"");
  bool synced = false;
  // The loop ends at the deletion of the list, so a later sync does not count. It stops one short
  // of the end because it also reads the following call: = 4 on one line needs fsync(4) = 0 on the
  // very next.
  for (size_t i = 0; i + 1 < calls.size() && !std::regex_search(calls[i], list_deleted); ++i) {
    std::smatch m;
    if (std::regex_search(calls[i], m, opened) &&
        std::regex_search(calls[i + 1], std::regex("fsync\\(" + m[1].str() + "\\) += 0")))
      synced = true;
  }
  EXPECT_TRUE(synced) << "data not synced before the list was deleted";
#endif
}

}  // namespace
}  // namespace kavix::testing
