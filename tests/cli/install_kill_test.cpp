// The installer stopped in the middle of its work, killed (SIGKILL) or by a failing write, and the
// game got back whole by the recovery the README gives and by uninstalling; killed before it
// replaced the string tables, and the tables completed by the next run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "gamefiles.h"
#include "installgame.h"
#include "process.h"
#include "threemods.h"

namespace kavix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

#ifndef _WIN32
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
  return out;
}

// What the player has: every file but the installation log and the mod's backups.
std::map<std::string, std::string> game_files_of(const fs::path& dir) {
  std::map<std::string, std::string> out = files_of(dir);
  std::erase_if(out, [](const auto& f) { return f.first == "Kavix.log" || f.first.rfind("mymod/backup", 0) == 0; });
  return out;
}

// A game of one string and no archives, with the mod's backup folder.
void write_kill_game(const TempDir& dir) {
  dir.write("dialog.tlk", fixture::tlk_file({fixture::tlk_text("zero")}));
  dir.write("chitin.key", fixture::key_file({}, {}));
  fs::create_directories(dir / "mymod/backup");
}

// Whether the process has `path` open for reading (not the write end it had from the fork).
bool reads(pid_t pid, const fs::path& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator(proc + "/fd", ec)) {
    const fs::path target = fs::read_symlink(fd.path(), ec);
    if (ec || target != path) continue;
    std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
    std::string key;
    unsigned long flags = 0;
    while (info >> key)
      if (key == "flags:" && info >> std::oct >> flags) return (flags & O_ACCMODE) == O_RDONLY;
  }
  return false;
}

// Starts kavix in dir; it blocks when it reads the FIFO mymod/wait.d, whose writer (this
// process) stays silent, and is killed there.
void run_until_the_fifo_and_kill(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string fifo = dir / "mymod/wait.d";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader first, so that the write end opens without waiting; the reader goes again, the
  // writer stays until the kill.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  close(reader);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(writer);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::vector<std::string> all = {"kavix"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(kavix_binary().c_str(), argv.data());
    _exit(127);
  }
  // Once kavix holds the FIFO it is inside the component, and stays blocked reading while the
  // write end is open and silent.
  const fs::path target = fs::canonical(fifo);
  bool reached = false;
  for (int tries = 0; tries < 2000 && !reached; ++tries) {
    reached = reads(pid, target);
    if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(reached) << "kavix never reached the FIFO";
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  close(writer);
  fs::remove(fifo);
}
#endif

TEST(InstallKilled, AfterEachWriteUninstallingGivesTheGameBack) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a FIFO to stop the installer inside a copy, and SIGKILL";
#else
  // The FIFO is read before the first, the second and the third file of the component.
  for (int killed_after = 0; killed_after <= 2; ++killed_after) {
    SCOPED_TRACE(killed_after);
    TempDir dir("kavix-kill");
    write_kill_game(dir);
    dir.write("override/a.itm", "the game's a");
    dir.write("override/c.itm", "the game's c");
    dir.write("mymod/a", "mod a");
    dir.write("mymod/b", "mod b");
    dir.write("mymod/c", "mod c");
    std::vector<std::string> actions = {"COPY ~mymod/a~ ~override/a.itm~", "COPY ~mymod/b~ ~override/b.itm~",
                                        "COPY ~mymod/c~ ~override/c.itm~"};
    actions.insert(actions.begin() + killed_after, "COMPILE ~mymod/wait.d~");
    std::string tp2 = "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~files~";
    for (const std::string& a : actions) tp2 += "\n" + a;
    dir.write("M.TP2", tp2 + "\n");
    const auto before = game_files_of(dir.path());

    run_until_the_fifo_and_kill(dir, {"M.TP2", "--yes"});
    // The component was recorded before its first write.
    EXPECT_THAT(read_file(dir / "Kavix.log"), HasSubstr("~M.TP2~ #0 #0"));
    if (killed_after > 0) {
      EXPECT_EQ(read_file(dir / "override/a.itm"), "mod a");
    }

    RunResult r = run_kavix(dir.path(), {"M.TP2", "--uninstall"});
    EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY REMOVED [files]")) << r.out;
    EXPECT_EQ(game_files_of(dir.path()), before);
  }
#endif
}

// A component numbered by DESIGNATED, its ALWAYS actions part of it, killed after each of their
// writes: its entry, its backups and the uninstall go by its number.
TEST(InstallKilled, ADesignatedComponentWithAlwaysActionsIsUninstalledByItsNumber) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a FIFO to stop the installer inside a copy, and SIGKILL";
#else
  // Two writes of ALWAYS, then the component's own; the FIFO is read after the first, the
  // second or the third.
  for (int killed_after = 1; killed_after <= 3; ++killed_after) {
    SCOPED_TRACE(killed_after);
    TempDir dir("kavix-kill");
    write_kill_game(dir);
    dir.write("override/a.itm", "the game's a");
    dir.write("mymod/a", "mod a");
    dir.write("mymod/b", "mod b");
    std::vector<std::string> always = {"COPY ~mymod/a~ ~override/a.itm~", "COPY ~mymod/b~ ~override/b.itm~"};
    std::string component = "COPY ~mymod/b~ ~override/c.itm~";
    if (killed_after < 3) always.insert(always.begin() + killed_after, "COMPILE ~mymod/wait.d~");
    else component += "\nCOMPILE ~mymod/wait.d~";
    std::string tp2 = "BACKUP ~mymod/backup~ AUTHOR ~me~\nALWAYS";
    for (const std::string& a : always) tp2 += "\n  " + a;
    dir.write("M.TP2", tp2 + "\nEND\nBEGIN ~plain~ DESIGNATED 3 PRINT ~p~\nBEGIN ~files~ DESIGNATED 7\n" + component +
                           "\n");
    const auto before = game_files_of(dir.path());

    run_until_the_fifo_and_kill(dir, {"M.TP2", "--components", "7"});
    EXPECT_EQ(read_file(dir / "Kavix.log"), std::string(kLogHeader) + "~M.TP2~ #0 #7\n");
    EXPECT_TRUE(fs::exists(dir / "mymod/backup/7/UNINSTALL.7"));
    EXPECT_EQ(read_file(dir / "override/a.itm"), "mod a");

    RunResult r = run_kavix(dir.path(), {"M.TP2", "--uninstall"});
    EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY REMOVED [files]")) << r.out;
    EXPECT_EQ(read_file(dir / "Kavix.log"), kLogHeader);
    EXPECT_EQ(game_files_of(dir.path()), before);
  }
#endif
}

// --- the re-install pass, killed at every Nth call of a kind ----------------------------------

#ifndef _WIN32
using Components = std::vector<std::pair<std::string, int>>;

struct Pass {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  Components after;  // installed once it is done
};

const Pass kPasses[] = {
    // Takes C's and B's other components out, puts B's first one back, then all the others.
    {"re-install of B", {"B.TP2", "--yes"}, "", kAllInstalled},
    // Takes every other component out, and puts back all but A's first. The spare answer
    // stands for a component the run killed had already taken out.
    {"uninstall of A's first", {"A.TP2"}, "u\nn\nn\nn\n", Components(kAllInstalled.begin() + 1, kAllInstalled.end())},
};

// Every game file but the backups, the log and the string tables.
std::map<std::string, std::string> played(const ThreeMods& game) {
  auto files = game.game_files();
  std::erase_if(files, [](const auto& f) {
    return f.first.rfind("a/backup", 0) == 0 || f.first.rfind("b/backup", 0) == 0 || f.first.rfind("c/backup", 0) == 0;
  });
  return files;
}

// The names of the files that differ, or that only one of the two has.
std::vector<std::string> differing(const std::map<std::string, std::string>& a,
                                   const std::map<std::string, std::string>& b) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) out.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out.push_back(name);
  return out;
}

RunResult traced(const ThreeMods& game, const Pass& pass, const std::vector<std::string>& strace_args) {
  return run_traced(game.dir.path(), strace_args, pass.args, pass.input);
}

// The call kills the run, or fails (as on a full disk or a bad sector) and the run goes on.
class KilledPass : public ::testing::TestWithParam<std::tuple<int, const char*, const char*>> {};

TEST_P(KilledPass, RecoveryAndUninstallGiveTheGameBack) {
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  const Pass& pass = kPasses[std::get<0>(GetParam())];
  const std::string call = std::get<1>(GetParam());
  const std::string fault = std::get<2>(GetParam());
  const bool killed = fault == "signal=KILL";
  SCOPED_TRACE(pass.name);

  const auto before = played(ThreeMods());
  const ThreeMods installed;
  installed.install_all();
  auto installed_copy = [&](const ThreeMods& game) {
    fs::copy(installed.dir.path(), game.dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  };

  // How many such calls the whole run makes, killed nowhere.
  int calls = 0;
  {
    ThreeMods game;
    installed_copy(game);
    const std::string out = game.dir / "calls.txt";
    ASSERT_EQ(traced(game, pass, {"-o", out, "-e", "trace=" + call}).code, 0);
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) calls += line.find(call + "(") != std::string::npos;
  }
  ASSERT_GT(calls, 0);
  const char* step_text = std::getenv("KAVIX_KILL_STEP");
  const int step = step_text ? std::max(1, std::atoi(step_text)) : std::max(1, calls / 8);

  int trials = 0;
  for (int n = 1; n <= calls; n += step) {
    SCOPED_TRACE(call + " #" + std::to_string(n) + " of " + std::to_string(calls));
    ++trials;
    ThreeMods game;
    installed_copy(game);
    const RunResult stopped = traced(game, pass, {"-o", "/dev/null", "-e", "trace=" + call, "-e",
                                                  "inject=" + call + ":" + fault + ":when=" + std::to_string(n)});
    SCOPED_TRACE(stopped.out + stopped.err);
    SCOPED_TRACE("the log it left:\n" + game.file("Kavix.log"));

    // Whatever is in the game is named in the log, and nothing twice.
    Components named = game.log_components(), out = game.log_components(true);
    std::set<std::pair<std::string, int>> once(named.begin(), named.end());
    EXPECT_EQ(once.size(), named.size()) << game.file("Kavix.log");
    named.insert(named.end(), out.begin(), out.end());
    // A run that failed says so, and the same command again installs what it could not; one
    // that was killed said nothing.
    for (const auto& c : killed ? pass.after : Components{})
      EXPECT_NE(std::find(named.begin(), named.end(), c), named.end())
          << c.first << " " << c.second << " is missing from\n" << game.file("Kavix.log");

    // The recovery: the same command again, then what the log named as taken out.
    RunResult r = game.kavix(pass.args, pass.input);
    EXPECT_EQ(r.code, 0) << r.out;
    SCOPED_TRACE("the same command again:\n" + r.out);
    std::map<std::string, std::string> answers;
    const Components now = game.log_components();
    for (const auto& c : out) {
      if (std::find(now.begin(), now.end(), c) != now.end()) continue;
      std::string& a = answers[c.first];
      a.resize(c.first == "B.TP2" ? 4 : 3, 'n');  // an answer for each component
      a.at(static_cast<size_t>(c.second)) = 'y';
    }
    std::string again;
    for (const auto& [mod, picks] : answers) {
      std::string input;
      for (char p : picks) (input += p) += '\n';
      again += game.kavix({mod}, input).out;
    }
    SCOPED_TRACE("installed again:\n" + again);
    Components after = game.log_components();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, pass.after) << game.file("Kavix.log");

    for (const char* mod : {"C.TP2", "B.TP2", "A.TP2"}) {
      r = game.kavix({mod, "--uninstall"});
      EXPECT_EQ(r.code, 0) << r.out;
    }
    EXPECT_EQ(differing(played(game), before), std::vector<std::string>{});
    // Strings added may stay; every entry that was there is as it was.
    for (const char* t : {"dialog.tlk", "dialogf.tlk"}) {
      std::vector<fixture::TlkEntry> now = fixture::read_tlk(game.file(t));
      ASSERT_GE(now.size(), game.strings.size()) << t;
      now.resize(game.strings.size());
      EXPECT_EQ(now, game.strings) << t;
    }
    EXPECT_EQ(game.file("Kavix.log"), kLogHeader);
    EXPECT_EQ(game.temporaries(), std::vector<std::string>{});
    if (::testing::Test::HasFailure()) break;  // one trial's report is enough to go on
  }
  std::printf("%s, %s at %d of %d %s calls\n", pass.name, fault.c_str(), trials, calls, call.c_str());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, KilledPass,
                         ::testing::Combine(::testing::Range(0, 2),
                                            ::testing::Values("write", "rename", "fsync", "openat", "unlink", "link"),
                                            ::testing::Values("signal=KILL", "error=ENOSPC", "error=EIO")),
                         [](const auto& info) {
                           std::string fault = std::get<2>(info.param);
                           return std::string(std::get<0>(info.param) ? "UninstallOfOlder" : "Reinstall") + "_" +
                                  std::get<1>(info.param) + "_" + fault.substr(fault.find('=') + 1);
                         });
#endif

#ifndef _WIN32
uint32_t name_of(const std::string& item_bytes) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(item_bytes.at(0x08 + static_cast<size_t>(i)));
  return v;
}

std::string text_of(const std::string& tlk, size_t n) {
  const std::vector<fixture::TlkEntry> entries = fixture::read_tlk(tlk);
  return n < entries.size() ? entries[n].text : "(none)";
}

// One rename the program made: the system call's name and the file it replaced.
struct Rename {
  std::string call, target;
};

std::vector<Rename> renames_of(const std::string& dir,
                               const std::vector<std::string>& args) {
  const std::string trace = dir + "/../" + fs::path(dir).filename().string() + ".trace";
  run_traced(dir, {"-e", "trace=rename,renameat,renameat2", "-o", trace}, args);
  std::vector<Rename> out;
  std::istringstream lines(read_file(trace));
  fs::remove(trace);
  for (std::string line; std::getline(lines, line);) {
    const size_t call = line.find_first_not_of(' ', line.find(' ')), open = line.find('(');
    std::vector<std::string> quoted;
    for (size_t q = line.find('"'); q != std::string::npos; q = line.find('"', line.find('"', q + 1) + 1))
      quoted.push_back(line.substr(q + 1, line.find('"', q + 1) - q - 1));
    if (open != std::string::npos && quoted.size() >= 2) out.push_back({line.substr(call, open - call), quoted[1]});
  }
  return out;
}

// Runs kavix in dir and kills it as it is about to replace `target` by its finished new copy.
void kill_at_the_rename_of(const std::string& trial_dir, const std::string& dir,
                           const std::vector<std::string>& args, const std::string& target) {
  const std::vector<Rename> renames = renames_of(trial_dir, args);
  auto it = std::find_if(renames.begin(), renames.end(),
                         [&](const Rename& r) { return r.target == target || r.target == "./" + target; });
  ASSERT_NE(it, renames.end()) << "no rename of " << target;
  const std::string call = it->call;
  const auto nth = std::count_if(renames.begin(), it + 1, [&](const Rename& r) { return r.call == call; });
  run_traced(dir, {"-o", "/dev/null", "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(nth)}, args);
}
#endif

// --- backups made by linking ---------------------------------------------------------------------

#ifndef _WIN32
// The calls of the kinds given a run makes, one a line.
std::vector<std::string> calls_of(const std::string& dir, const std::string& kinds, const std::vector<std::string>& args,
                                  const std::vector<std::string>& more = {}) {
  const std::string trace = dir + "/../" + fs::path(dir).filename().string() + ".calls";
  std::vector<std::string> strace_args = {"-o", trace, "-e", "trace=" + kinds};
  strace_args.insert(strace_args.end(), more.begin(), more.end());
  run_traced(dir, strace_args, args);
  std::vector<std::string> out;
  std::istringstream lines(read_file(trace));
  fs::remove(trace);
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

// Which fsync call of the run (from 1) is the first after the link or copy of the backup of
// override/a.itm: the one that puts it on the disk.
int fsync_after_the_backup(const std::vector<std::string>& calls) {
  int n = 0;
  bool linked = false;
  for (const std::string& c : calls) {
    if (c.find("\"mymod/backup/0/a.itm\"") != std::string::npos && c.find("link") != std::string::npos)
      linked = true;
    if (c.find("fsync(") == std::string::npos) continue;
    ++n;
    if (linked) return n;
  }
  return 0;
}
#endif

// The game's file is backed up by a second name in the backup folder: killed between the link
// and the sync that makes it last, the uninstall gives the game back; the sync failing (a bad
// sector, a full disk) rolls the component back before the file is touched.
TEST(InstallKilled, BetweenTheBackupLinkAndItsSyncTheGameComesBack) {
#ifdef _WIN32
  GTEST_SKIP() << "needs strace to stop the installer at a system call";
#else
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  const char* tp2 = "BACKUP ~mymod/backup~ AUTHOR ~me~\nBEGIN ~one~ COPY ~mymod/b.itm~ ~override/a.itm~\n";
  const std::vector<std::string> args = {"M.TP2", "--yes"};
  for (const char* fault : {"signal=KILL", "error=EIO", "error=ENOSPC"}) {
    SCOPED_TRACE(fault);
    InstallGame trial, game;
    for (const InstallGame* g : {&trial, &game}) {
      g->dir.write("override/a.itm", "the game's a");
      g->dir.write("M.TP2", tp2);
    }
    const auto before = game.game_files();
    const int n = fsync_after_the_backup(calls_of(trial.dir.path(), "link,linkat,fsync", args));
    ASSERT_GT(n, 0) << "no sync after linking the backup";
    const RunResult stopped = run_traced(game.dir.path(), {"-o", "/dev/null", "-e", "trace=fsync", "-e",
                                                           std::string("inject=fsync:") + fault + ":when=" + std::to_string(n)},
                                         args);
    SCOPED_TRACE(stopped.out);
    // Nothing was written over the game's file before its backup lasted.
    EXPECT_EQ(game.file("override/a.itm"), "the game's a");
    if (std::string(fault) == "signal=KILL") {
      EXPECT_THAT(game.file("Kavix.log"), HasSubstr("~M.TP2~ #0 #0"));
      EXPECT_EQ(game.file("mymod/backup/0/a.itm"), "the game's a");
      RunResult r = game.kavix({"M.TP2", "--uninstall"});
      EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY REMOVED [one]")) << r.out;
    } else {
      EXPECT_THAT(stopped.out, HasSubstr("ERROR Installing [one], rolling back to previous state"));
      EXPECT_EQ(game.log_components(), (std::vector<std::pair<std::string, int>>{}));
    }
    EXPECT_EQ(game.game_files(), before);
    EXPECT_FALSE(game.exists("mymod/backup/0/UNINSTALL.0"));
    EXPECT_FALSE(game.exists("mymod/backup/0/a.itm"));
  }
#endif
}

// Where no link can be made (the backup folder on another file system), the backup is a copy of
// its own; a copy that cannot be made stops the component before the file is touched.
TEST(InstallKilled, WhereNoLinkCanBeMadeTheBackupIsACopy) {
#ifdef _WIN32
  GTEST_SKIP() << "needs strace to make linking fail";
#else
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  const char* tp2 = "BACKUP ~mymod/backup~ AUTHOR ~me~\nBEGIN ~one~ COPY ~mymod/b.itm~ ~override/a.itm~\n";
  const std::vector<std::string> args = {"M.TP2", "--yes"};
  const std::vector<std::string> no_links = {"-e", "inject=link,linkat:error=EXDEV"};
  for (const char* copy_fault : {"", "error=EIO", "error=ENOSPC", "signal=KILL"}) {
    SCOPED_TRACE(copy_fault);
    InstallGame trial, game;
    for (const InstallGame* g : {&trial, &game}) {
      g->dir.write("override/a.itm", "the game's a");
      g->dir.write("M.TP2", tp2);
    }
    const auto before = game.game_files();
    std::vector<std::string> faults = {"-o", "/dev/null", "-e", "trace=link,linkat,fsync"};
    faults.insert(faults.end(), no_links.begin(), no_links.end());
    if (*copy_fault) {
      // The copy's own sync: the first after the link that failed.
      const std::vector<std::string> calls = calls_of(trial.dir.path(), "link,linkat,fsync", args, no_links);
      int n = 0;
      bool refused = false;
      for (const std::string& c : calls) {
        refused = refused || (c.find("mymod/backup/0/a.itm") != std::string::npos && c.find("EXDEV") != std::string::npos);
        if (c.find("fsync(") == std::string::npos) continue;
        ++n;
        if (refused) break;
      }
      ASSERT_TRUE(refused) << "no link was tried";
      faults.insert(faults.end(), {"-e", std::string("inject=fsync:") + copy_fault + ":when=" + std::to_string(n)});
    }
    const RunResult r = run_traced(game.dir.path(), faults, args);
    SCOPED_TRACE(r.out);
    if (!*copy_fault) {
      EXPECT_THAT(r.out, HasSubstr("SUCCESSFULLY INSTALLED [one]"));
      EXPECT_EQ(game.file("override/a.itm"), "the B mod's item");
      EXPECT_EQ(game.file("mymod/backup/0/a.itm"), "the game's a");
      struct stat st {};
      ASSERT_EQ(::stat((game.dir / "mymod/backup/0/a.itm").c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 1u);  // a file of its own
    } else {
      EXPECT_EQ(game.file("override/a.itm"), "the game's a");
    }
    if (std::string(copy_fault) == "error=EIO" || std::string(copy_fault) == "error=ENOSPC") {
      EXPECT_THAT(r.out, HasSubstr("ERROR Installing [one], rolling back to previous state"));
      EXPECT_EQ(game.log_components(), (std::vector<std::pair<std::string, int>>{}));
    } else {
      RunResult u = game.kavix({"M.TP2", "--uninstall"});
      EXPECT_THAT(u.out, HasSubstr("SUCCESSFULLY REMOVED [one]")) << u.out;
    }
    EXPECT_EQ(game.game_files(), before);
    EXPECT_EQ(game.temporaries(), std::vector<std::string>{});
  }
#endif
}

// Killed once the components are in the log but before the string tables are replaced (either
// of them): the next run, an installation or an uninstallation, first completes the tables, so
// that the installed item names its string and the next new string gets a number of its own.
TEST(InstallKilled, BeforeTheStringTablesAreReplacedTheNextRunCompletesThem) {
#ifdef _WIN32
  GTEST_SKIP() << "needs strace to stop the installer at a system call";
#else
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  const char* tp2 =
      "BACKUP ~mymod/backup~ AUTHOR ~me~\n"
      "BEGIN ~named~ COPY ~mymod/a.itm~ ~override~ SAY NAME1 ~Bob~\n"
      "BEGIN ~changed~ STRING_SET ~1~ ~Short Sword~\n";
  const std::vector<std::string> args = {"M.TP2", "--yes"};
  for (const char* table : {"dialog.tlk", "dialogf.tlk"})
    for (const char* next : {"install", "uninstall", "torn journal"}) {
      SCOPED_TRACE(std::string(table) + ", then " + next);
      InstallGame trial, game;
      trial.dir.write("M.TP2", tp2);
      game.dir.write("M.TP2", tp2);
      game.dir.write("N.TP2", "BACKUP ~mymod/backup-n~ AUTHOR ~me~ BEGIN ~N~ COPY ~mymod/b.itm~ ~override/b.itm~ "
                              "SAY NAME1 ~Carol~\n");
      fs::create_directories(game.dir / "mymod/backup-n");
      const auto before = game.game_files();
      const std::string original = game.file("dialogf.tlk");
      kill_at_the_rename_of(trial.dir.path(), game.dir.path(), args, table);
      ASSERT_EQ(game.file("Kavix.log"), std::string(kLogHeader) + "~M.TP2~ #0 #0\n~M.TP2~ #0 #1\n");
      EXPECT_EQ(name_of(game.file("override/a.itm")), 3u);
      EXPECT_EQ(game.file("dialogf.tlk"), original);  // not replaced
      ASSERT_TRUE(game.exists("Kavix-strings.journal"));

      RunResult r;
      if (std::string(next) == "uninstall") {
        r = game.kavix({"M.TP2", "--uninstall"});
        auto after = game.game_files();
        // The killed rename's finished table, which never took its place.
        std::erase_if(after,
                      [](const auto& f) { return fs::path(f.first).filename().string().rfind(".kavix-", 0) == 0; });
        EXPECT_EQ(after, before);
      } else {
        // A write cut short at the journal's end is left out.
        if (std::string(next) == "torn journal")
          write_file(game.dir / "Kavix-strings.journal",
                     game.file("Kavix-strings.journal") + std::string("\x40\0\0\0ab", 6));
        r = game.kavix({"N.TP2", "--yes"});
        EXPECT_EQ(name_of(game.file("override/b.itm")), 4u);
      }
      EXPECT_THAT(r.out, Not(HasSubstr("ERROR"))) << r.out;
      EXPECT_FALSE(game.exists("Kavix-strings.journal"));
      for (const char* t : {"dialog.tlk", "dialogf.tlk"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(text_of(game.file(t), 3), "Bob");
        EXPECT_EQ(text_of(game.file(t), 1), std::string(next) == "uninstall" ? "Long Sword" : "Short Sword");
        EXPECT_EQ(text_of(game.file(t), 4), std::string(next) == "uninstall" ? "(none)" : "Carol");
      }
    }
#endif
}

// An uninstallation killed before it replaced the string tables: the next run gives the entries
// their old text back all the same, and the record goes only then.
TEST(InstallKilled, AnUninstallationBeforeTheStringTablesAreReplacedIsCompletedByTheNextRun) {
#ifdef _WIN32
  GTEST_SKIP() << "needs strace to stop the installer at a system call";
#else
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed";
  const char* tp2 = "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~changed~ STRING_SET ~1~ ~Short Sword~\n";
  for (const char* table : {"dialog.tlk", "dialogf.tlk"}) {
    SCOPED_TRACE(table);
    InstallGame trial, game;
    for (const InstallGame* g : {&trial, &game}) {
      g->dir.write("M.TP2", tp2);
      ASSERT_EQ(g->kavix({"M.TP2", "--yes"}).code, 0);
    }
    const std::string tlk = game.file("dialog.tlk"), tlkf = game.file("dialogf.tlk");
    kill_at_the_rename_of(trial.dir.path(), game.dir.path(), {"M.TP2", "--uninstall"}, table);
    EXPECT_EQ(game.file("Kavix.log"), kLogHeader);
    EXPECT_EQ(game.file("dialogf.tlk"), tlkf);
    EXPECT_TRUE(game.exists("mymod/backup/0/STRINGS.0"));

    RunResult r = game.kavix({"--string", "1"});
    EXPECT_THAT(r.out, HasSubstr("String #1 is ~Long Sword~\n")) << r.out;
    EXPECT_EQ(text_of(game.file("dialogf.tlk"), 1), "Long Sword");
    EXPECT_FALSE(game.exists("mymod/backup/0/STRINGS.0"));
    EXPECT_FALSE(game.exists("Kavix-strings.journal"));
  }
#endif
}

// Killed inside a component after it wrote a file naming a new string: the string was put on
// the disk before the file, and the next run adds it to the tables.
TEST(InstallKilled, InsideAComponentTheNewStringsOfItsWrittenFilesAreKept) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a FIFO to stop the installer inside a component, and SIGKILL";
#else
  InstallGame game;
  game.dir.write("M.TP2", "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~half~ COPY ~mymod/a.itm~ ~override/a.itm~ "
                          "SAY NAME1 ~Bob~ COMPILE ~mymod/wait.d~\n");
  fs::create_directories(game.dir / "mymod/backup-n");
  game.dir.write("N.TP2", "BACKUP ~mymod/backup-n~ AUTHOR ~me~ BEGIN ~N~ COPY ~mymod/b.itm~ ~override/b.itm~ "
                          "SAY NAME1 ~Carol~\n");
  run_until_the_fifo_and_kill(game.dir, {"M.TP2", "--yes"});
  ASSERT_EQ(name_of(game.file("override/a.itm")), 3u);
  RunResult r = game.kavix({"N.TP2", "--yes"});
  EXPECT_EQ(name_of(game.file("override/b.itm")), 4u) << r.out;
  for (const char* t : {"dialog.tlk", "dialogf.tlk"}) {
    EXPECT_EQ(text_of(game.file(t), 3), "Bob") << t;
    EXPECT_EQ(text_of(game.file(t), 4), "Carol") << t;
  }
#endif
}

}  // namespace
}  // namespace kavix::testing
