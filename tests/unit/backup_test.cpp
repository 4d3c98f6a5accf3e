/*
 * Installs small components into a game directory, restores them, and compares the files, messages
 * and backup directory with what was there before. An original is copied to a place such as
 * backup/0 before its file is replaced, the list UNINSTALL.0 records it as copied or new, and
 * restore_component later works back from that list. Where a test drives the pieces itself,
 * start_backup_directory has to come before the writes and forget after them. The kill tests share
 * the table kOriginals: a forked child installs and dies, and the parent restores from what it
 * finds on disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>

#include "captured.h"
#include "install/backup.h"
#include "install/string_backup.h"
#include "installdir.h"

namespace kavix::install {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using fixture::mod;
using fixture::read_file;
using fixture::write_file;

// A command of the platform's interpreter that creates an empty file.
std::string touch(const std::string& name) {
#ifdef _WIN32
  // The name goes into the command unquoted, so the markers in these tests have names without
  // spaces.
  return "type nul > " + name;
#else
  return "touch " + name;
#endif
}
namespace fs = std::filesystem;

class BackupTest : public fixture::InstallDirTest {};

TEST(BackupCopyNames, FirstKeepsTheNameLaterOnesTheirLineNumber) {
  struct Case {
    // copies[i] is the name for files[i], and a suffix is the file's position counted from 1.
    // Names are compared without case, so X.ITM in third place clashes with x.itm and becomes
    // X.ITM.3. A backslash and a colon end a directory part just as a slash does.
    std::vector<std::string> files, copies;
  } cases[] = {
      {{"override/x.itm", "data/x.itm", "music/X.ITM"}, {"x.itm", "x.itm.2", "X.ITM.3"}},
      {{"a/x", "b/y", "c/x"}, {"x", "y", "x.3"}},
      // A derived name never takes one an earlier file has, nor the other way round.
      {{"x.3", "a/x", "b/x"}, {"x.3", "x", "x.3.3"}},
      {{"a/x", "b/x", "c/x.2"}, {"x", "x.2", "x.2.3"}},
      {{"a\\z.bcs", "b:z.bcs", "z.bcs"}, {"z.bcs", "z.bcs.2", "z.bcs.3"}},
      {{}, {}},
  };
  // Suffixing repeats until the name is free: for "x.3", "a/x", "b/x" the third file finds x
  // taken, then x.3 taken by the first file, and ends as x.3.3.
  for (const Case& c : cases) EXPECT_EQ(frame::backup_copy_names(c.files), c.copies) << c.files.size();
}

// The entries a component overwrote come back with its files; when its list is already gone (a
// restore killed before the tables were written), they come back all the same, until the tables
// are written and the record goes.
TEST_F(BackupTest, OverwrittenStringsComeBackWithTheFilesAndAgainWithoutTheList) {
  game::Game g{session};
  // The two entries differ in each field, so a restore that mixed up the tables or brought back
  // just the text would fail the comparison.
  const game::TlkEntry male{5, "SND", 3, 4, "old"}, female{6, "SNDF", 1, 2, "old, female"};
  g.dialog = {game::TlkEntry{1, "", 0, 0, "zero"}, male};
  g.dialogf = game::TlkTable{game::TlkEntry{1, "", 0, 0, "zero"}, female};
  // No table is written: the journal only learns where the run's overwrites are.
  installer.strings.start_string_journal(g, compiler.strings(), std::nullopt, std::nullopt);
  // One component without actions, number 0: the test does the component's work by hand below.
  Tp2File m = mod("backup", {{}});
  write_file("override/a.itm", "the game's a");
  fs::create_directories("backup");
  printed([&] {
    // The string record and the file backup are opened for the same directory and component
    // number, which is why a single restore_component call can undo both.
    installer.strings.begin_component_strings("backup", 0);
    backups.start_backup_directory("backup", 0);
    compiler.strings().overwrite_entry(g, 1, game::TlkEntry{7, "", 0, 0, "new"}, game::TlkEntry{7, "", 0, 0, "new, female"});
    // The second overwrite of entry 1 replaces "new", which is the mod's own text. The record has
    // to keep what stood there before the first one, or the restore would bring back "new".
    compiler.strings().overwrite_entry(g, 1, game::TlkEntry{7, "", 0, 0, "newer"}, game::TlkEntry{7, "", 0, 0, "newer"});
    write_with_backup("override/a.itm", "the mod's a");
    installer.strings.end_component_strings();
    backups.forget();
  });
  // The record must be on disk by now, because the second restore below has nothing else to take
  // the old entries from.
  ASSERT_TRUE(fs::exists("backup/0/STRINGS.0"));
  printed([&] { EXPECT_TRUE(restore_component(g, m, "m.tp2", 0, false)); });
  EXPECT_EQ(read_file("override/a.itm"), "the game's a");
  EXPECT_EQ(g.dialog[1], male);  // the first old entry, whole
  EXPECT_EQ((*g.dialogf)[1], female);

  // Plays the part of a process that died before saving its tables: the entries are the mod's
  // again, while the file list went with the first restore.
  g.dialog[1].text = "newer";
  (*g.dialogf)[1].text = "newer";
  printed([&] { EXPECT_TRUE(restore_component(g, m, "m.tp2", 0, false)); });
  EXPECT_EQ(g.dialog[1], male);
  EXPECT_EQ((*g.dialogf)[1], female);
  // Two restores have used the record and it is still there. It may go once the tables are saved,
  // since until then a crash would lose the restored entries.
  EXPECT_TRUE(fs::exists("backup/0/STRINGS.0"));
  installer.strings.string_tables_written();
  EXPECT_FALSE(fs::exists("backup/0/STRINGS.0"));
}

TEST_F(BackupTest, FilesSharingALastComponentKeepTheirOwnCopies) {
  Tp2File m = mod("backup", {{}});
  write_file("override/x.itm", "from override");
  fs::create_directories("data");
  write_file("data/x.itm", "from data");
  // Its plain name equals, apart from case, the name x.itm.2 that the second file's copy gets, so
  // this one has to move on to X.ITM.2.3.
  write_file("data/X.ITM.2", "plain name that a derived one would take");
  printed([&] {
    // The fourth write hits a file that is already backed up. It must add no line to the list and
    // must not replace the copy, which would then hold "1" instead of the original.
    install(m, "m.tp2", 0,
            {{"override/x.itm", "1"}, {"data/x.itm", "2"}, {"data/X.ITM.2", "3"}, {"override/x.itm", "again"}});
  });
  EXPECT_EQ(read_file("backup/0/UNINSTALL.0"),
            fixture::marked_list({"copy override/x.itm", "copy data/x.itm", "copy data/X.ITM.2"}));
  EXPECT_EQ(read_file("backup/0/x.itm"), "from override");
  EXPECT_EQ(read_file("backup/0/x.itm.2"), "from data");
  EXPECT_EQ(read_file("backup/0/X.ITM.2.3"), "plain name that a derived one would take");
  // Three files are counted although there were four writes.
  EXPECT_THAT(printed([&] { EXPECT_TRUE(restore_component(m, "m.tp2", 0, false)); }), HasSubstr("Uninstalled    3"));
  EXPECT_EQ(read_file("override/x.itm"), "from override");
  EXPECT_EQ(read_file("data/x.itm"), "from data");
  EXPECT_EQ(read_file("data/X.ITM.2"), "plain name that a derived one would take");
  // The copies and the list are both gone after the restore; the directory itself stays, empty.
  EXPECT_EQ(std::distance(fs::directory_iterator("backup/0"), fs::directory_iterator()), 0);
}

TEST_F(BackupTest, DirectoryStillListingAnotherInstallationIsRefused) {
  struct Case {
    // A missing list, an empty one and a marked one without entries all mean that nothing is
    // waiting to be restored. One entry is enough to refuse, whether or not the list carries the
    // marks.
    std::optional<std::string> list;  // none: no list file
    bool starts;
  } cases[] = {{std::nullopt, true},
               {"", true},
               {fixture::marked_list({}), true},
               {"override/a.itm\n", false},
               {fixture::marked_list({"copy override/a.itm"}), false}};
  for (const Case& c : cases) {
    fs::remove_all("backup");
    fs::create_directories("backup/4");
    // A copy that no list may mention. Starting the directory has to leave it alone in the
    // accepted cases as well as in the refused ones.
    write_file("backup/4/a.itm", "someone's original");
    if (c.list) write_file("backup/4/UNINSTALL.4", *c.list);
    bool started = true;
    try {
      printed([&] { backups.start_backup_directory("backup", 4); });
    } catch (const Failure& f) {
      started = false;
      EXPECT_THAT(std::string(f.what()), HasSubstr("[backup/4]")) << f.what();
    }
    EXPECT_EQ(started, c.starts) << c.list.value_or("(none)");
    if (!started) {
      // The refused list has to survive byte for byte: it is what a restore of the earlier
      // installation would work from.
      EXPECT_EQ(read_file("backup/4/UNINSTALL.4"), *c.list);
      // Nothing is backed up into it either.
      write_file("override-b.itm", "x");
      printed([&] { write_with_backup("override-b.itm", "y"); });
      EXPECT_FALSE(fs::exists("backup/4/override-b.itm"));
    }
    EXPECT_EQ(read_file("backup/4/a.itm"), "someone's original");
    // The same writer serves all the cases, so it has to let go of this directory before the next
    // round deletes and rebuilds it.
    backups.forget();
  }
}

TEST_F(BackupTest, RestoreMessagesAndUninstallCommands) {
  for (bool interactive : {false, true}) {
    fs::remove_all("override");
    fs::remove_all("backup");
    // The second round would otherwise find the markers of the first and pass or fail for the
    // wrong reason.
    for (const char* m : {"marker-u", "marker-i", "marker-nested"}) fs::remove(m);
    // The component under test is number 1, after an empty one, so the paths below are backup/1
    // and UNINSTALL.1.
    Tp2File m = mod("backup", {{}, {AtUninstall{touch("marker-u")}, AtInteractiveUninstall{touch("marker-i")},
                                    ActionIf{FileExists{"none"}, {}, {AtUninstall{touch("marker-nested")}}},
                                    AtExit{touch("marker-exit")}}});
    fs::create_directories("override");
    // Together with new.cre, which does not exist yet, these give the three ways back: a file with
    // bytes is copied back, an empty one is emptied, and an absent one is deleted.
    write_file("override/old.itm", "old bytes");
    write_file("override/empty.2da", "");
    printed([&] {
      install(m, "setup-m.tp2", 1, {{"override/old.itm", "new"}, {"override/new.cre", "n"}, {"override/empty.2da", "e"}});
    });
    bool ok = false;
    std::string out = printed([&] { ok = restore_component(m, "setup-m.tp2", 1, interactive); });
    EXPECT_TRUE(ok);
    // The whole output is compared, so the order counts too: the files are handled in the order in
    // which they were installed, between the two summary lines.
    EXPECT_EQ(out,
              "Will uninstall 3 files for [setup-m.tp2] component 1.\n"
              "  Restoring backed-up [backup/1/old.itm]\n"
              "  Deleting [override/new.cre] (to restore original game condition)\n"
              "  Emptying [override/empty.2da] (to restore original game condition)\n"
              "Uninstalled    3 files for [setup-m.tp2] component 1.\n");
    EXPECT_EQ(read_file("override/old.itm"), "old bytes");
    EXPECT_FALSE(fs::exists("override/new.cre"));
    // It existed, empty: it is there again, empty.
    EXPECT_EQ(read_file("override/empty.2da"), "");
    EXPECT_FALSE(fs::exists("backup/1/UNINSTALL.1"));
    EXPECT_FALSE(fs::exists("backup/1/old.itm"));
    EXPECT_TRUE(fs::is_directory("backup/1"));
    EXPECT_TRUE(fs::exists("marker-u"));
    // The plain command runs in both rounds, the interactive one just in the round where
    // restore_component is told that it is interactive.
    EXPECT_EQ(fs::exists("marker-i"), interactive);
    // A command nested in an ActionIf does not run on restore, and neither does the AtExit one.
    EXPECT_FALSE(fs::exists("marker-nested"));
    EXPECT_FALSE(fs::exists("marker-exit"));
  }
}

TEST_F(BackupTest, RestoreWithoutAListOrComponent) {
  Tp2File m = mod("backup", {{AtUninstall{touch("marker")}}});
  struct Case {
    int component;
    // A component without a list counts as restored, since there is nothing to undo, though the
    // message is still printed. A number outside the mod's components, negative ones included, is
    // a failure.
    bool result;
    const char* message;
  } cases[] = {
      {0, true, "Error Uninstalling [m.tp2] component 0:\nno backup list [backup/0/UNINSTALL.0]\n"},
      {1, false, "Error Uninstalling [m.tp2] component 1:\n[m.tp2] has no component 1\n"},
      {-1, false, "Error Uninstalling [m.tp2] component -1:\n[m.tp2] has no component -1\n"},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected result, so a call that never assigned it would be
    // noticed.
    bool ok = !c.result;
    EXPECT_EQ(printed([&] { ok = restore_component(m, "m.tp2", c.component, false); }), c.message);
    EXPECT_EQ(ok, c.result) << c.component;
  }
  // Without a list the component's uninstall command is not run either, even though the result for
  // component 0 is true.
  EXPECT_FALSE(fs::exists("marker"));
}

TEST_F(BackupTest, RestoreIsAllOrNothing) {
  Tp2File m = mod("backup", {{AtUninstall{touch("marker")}}});
  fs::create_directories("override");
  write_file("override/a.itm", "a original");
  write_file("override/b.itm", "b original");
  printed([&] {
    install(m, "m.tp2", 0, {{"override/a.itm", "a new"}, {"override/b.itm", "b new"}, {"override/c.cre", "c"}});
  });
  // Something now stands where b.itm must go back.
  fs::remove("override/b.itm");
  // A directory with something in it can be neither overwritten by a file nor removed by a plain
  // remove, so the restore has to fail at this entry.
  fs::create_directories("override/b.itm/inside");
  bool ok = true;
  std::string out = printed([&] { ok = restore_component(m, "m.tp2", 0, false); });
  EXPECT_FALSE(ok);
  EXPECT_THAT(out, HasSubstr("Error Uninstalling [m.tp2] component 0:\n"
                             "cannot restore [override/b.itm] from [backup/0/b.itm]"))
      << out;
  EXPECT_THAT(out, Not(HasSubstr("Uninstalled ")));
  // The list and both copies must be whole after the failure, including those of a.itm, which had
  // nothing in its way. A second attempt depends on them.
  EXPECT_EQ(read_file("backup/0/UNINSTALL.0"),
            fixture::marked_list({"copy override/a.itm", "copy override/b.itm", "new override/c.cre"}));
  EXPECT_EQ(read_file("backup/0/a.itm"), "a original");
  EXPECT_EQ(read_file("backup/0/b.itm"), "b original");
  // The uninstall command waits until the files are back; it runs in the successful attempt below.
  EXPECT_FALSE(fs::exists("marker"));

  // Once the way is clear the same restore finishes.
  fs::remove_all("override/b.itm");
  printed([&] { ok = restore_component(m, "m.tp2", 0, false); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_file("override/a.itm"), "a original");
  EXPECT_EQ(read_file("override/b.itm"), "b original");
  EXPECT_FALSE(fs::exists("override/c.cre"));
  EXPECT_TRUE(fs::exists("marker"));
}

// --- killed installations ---

struct Original {
  const char* name;
  const char* bytes;  // nullptr: absent before the installation
};
// Installed in this order. The two x.itm files force a derived copy name, and the nullptr entries
// cover files that a restore must delete. The step count in the kill test follows the size of this
// table.
const Original kOriginals[] = {
    {"override/x.itm", "x in override"}, {"data/x.itm", "x in data"},   {"override/new.cre", nullptr},
    {"override/spell.spl", "spell"},     {"data/new.bcs", nullptr},
};

void set_up_game() {
  fs::create_directories("override");
  fs::create_directories("data");
  fs::create_directories("backup");
  for (const Original& o : kOriginals)
    if (o.bytes) write_file(o.name, o.bytes);
}

#ifndef _WIN32
// The component's work, step by step; `stop_after` steps done, the process dies (-1: never).
// Step 1 starts the backup directory; then each file takes three: the backup, half of the
// new bytes written, the replacement.
void install_steps(frame::BackupWriter& backups, int stop_after, int notify_fd) {
  // With five files the numbering is: 1 starts the directory, 2 to 4 are the first file's backup,
  // half write and replacement, 5 to 7 the second's, and the second round runs from 17 to 31.
  int step = 0;
  auto done = [&] {
    ++step;
    if (notify_fd >= 0) (void)::write(notify_fd, "s", 1);
    // SIGKILL cannot be caught, so no destructor runs and no buffer is flushed: the disk stays
    // exactly as this step left it.
    if (step == stop_after) ::kill(::getpid(), SIGKILL);
  };
  backups.start_backup_directory("backup", 0);
  done();
  for (int round = 0; round < 2; ++round)  // the second round rewrites files already backed up
    for (const Original& o : kOriginals) {
      // Has to come before the file is opened for writing, while the original bytes are still in
      // place.
      backups.backup_if_needed(o.name);
      done();
      frame::Output out = backups.open(o.name, true);
      out.write(std::string(3000, 'n'));
      // Pushes the first part out of the process, so that a death at this step leaves a
      // half-written output behind.
      out.flush();
      done();
      out.write("new contents");
      out.close();
      done();
    }
}

#endif

void expect_originals() {
  for (const Original& o : kOriginals) {
    if (o.bytes) {
      EXPECT_EQ(read_file(o.name), o.bytes) << o.name;
    } else {
      EXPECT_FALSE(fs::exists(o.name)) << o.name;
    }
  }
}

#ifndef _WIN32
// Runs install_steps in a child that dies; false when it ended any other way.
bool killed_child(frame::BackupWriter& backups, int stop_after, int kill_after_notes) {
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return false;
  // The child works on its own copy of the writer. The parent's stays untouched, and the two share
  // just the files on disk, as an installer and a later run would.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fd[0]);
    (void)std::freopen("/dev/null", "w", stdout);
    // Nobody reads the notes of a child that kills itself.
    install_steps(backups, stop_after, kill_after_notes > 0 ? pipe_fd[1] : -1);
    ::_exit(0);
  }
  ::close(pipe_fd[1]);
  char c;
  // One byte arrives per finished step. The loop also ends when read returns 0, which happens when
  // the child is gone and the last write end is closed.
  for (int i = 0; i < kill_after_notes && ::read(pipe_fd[0], &c, 1) == 1; ++i) {
  }
  if (kill_after_notes > 0) ::kill(pid, SIGKILL);
  ::close(pipe_fd[0]);
  // Waiting comes before any look at the files: until the child has been reaped it might still be
  // writing.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
#endif

TEST_F(BackupTest, KilledAtEveryStepTheFilesComeBack) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and SIGKILL";
#else
  Tp2File m = mod("backup", {{}});
  // One step for the directory, then two rounds of three steps for each file: 1 + 2 * 3 * 5 = 31.
  const int steps = 1 + 2 * 3 * static_cast<int>(std::size(kOriginals));
  for (int stop = 1; stop <= steps; ++stop) {
    fs::remove_all("override");
    fs::remove_all("data");
    fs::remove_all("backup");
    set_up_game();
    // If the child did not die by the signal, the installation was not cut short at this step and
    // the checks below would prove nothing.
    ASSERT_TRUE(killed_child(backups, stop, 0)) << stop;
    bool ok = false;
    printed([&] { ok = restore_component(m, "m.tp2", 0, false); });
    EXPECT_TRUE(ok) << stop;
    expect_originals();
    EXPECT_FALSE(fs::exists("backup/0/UNINSTALL.0")) << stop;
  }
#endif
}

TEST_F(BackupTest, KilledFromOutsideTheFilesComeBack) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and SIGKILL";
#else
  // The parent kills while the child goes on: the moment falls anywhere inside a step.
  Tp2File m = mod("backup", {{}});
  // Chosen to fall in different places of the 31 steps: 1 follows the start of the directory, 5
  // the backup of the second file, 9 a half write, and 20 and 27 lie in the second round.
  for (int notes : {1, 2, 5, 9, 14, 20, 27}) {
    fs::remove_all("override");
    fs::remove_all("data");
    fs::remove_all("backup");
    set_up_game();
    // The result is not checked, because the child may get through its remaining steps before the
    // signal reaches it. The originals have to come back in that case too.
    killed_child(backups, -1, notes);
    bool ok = false;
    printed([&] { ok = restore_component(m, "m.tp2", 0, false); });
    EXPECT_TRUE(ok) << notes;
    expect_originals();
  }
#endif
}

TEST_F(BackupTest, CopyLeftByAnInterruptedRunIsNotTakenForAnOriginal) {
  // An earlier run died after making copies but before listing them; its list is empty.
  Tp2File m = mod("backup", {{}});
  set_up_game();
  fs::create_directories("backup/0");
  write_file("backup/0/UNINSTALL.0", "");
  write_file("backup/0/new.cre", "stale");
  // A stale copy under the very name that the real x.itm will need. If it were taken for the
  // original, the restore would write "stale" into the game.
  write_file("backup/0/x.itm", "stale");
  printed([&] { install(m, "m.tp2", 0, {{"override/new.cre", "made"}, {"override/x.itm", "changed"}}); });
  // new.cre did not exist before this installation, so it has no original and the stale copy must
  // not stay under its name.
  EXPECT_FALSE(fs::exists("backup/0/new.cre"));
  printed([&] { EXPECT_TRUE(restore_component(m, "m.tp2", 0, false)); });
  expect_originals();
}

}  // namespace
}  // namespace kavix::install
