// The installer stopped in the middle of its work, killed (SIGKILL) or by a failing write, and the
// game got back whole by the recovery the README gives and by uninstalling.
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
#include <thread>

#include "gamefiles.h"
#include "process.h"
#include "threemods.h"

namespace kavix::testing {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
  return out;
}

// Starts kavix in dir; it blocks when it opens the FIFO mymod/wait, and is killed there.
void run_until_the_fifo_and_kill(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string fifo = dir / "mymod/wait";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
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
  // The write end opens once kavix has opened the read end: it is then inside the copy, and
  // stays blocked reading while the write end is open and silent.
  int writer = -1;
  for (int tries = 0; tries < 2000 && writer < 0; ++tries) {
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(writer, 0) << "kavix never reached the FIFO";
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  if (writer >= 0) close(writer);
  fs::remove(fifo);
}
#endif

TEST(InstallKilled, AfterEachWriteUninstallingGivesTheGameBack) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a FIFO to stop the installer inside a copy, and SIGKILL";
#else
  // The FIFO stands before the first, the second and the third file of the component.
  for (int killed_after = 0; killed_after <= 2; ++killed_after) {
    SCOPED_TRACE(killed_after);
    TempDir dir("kavix-kill");
    dir.write("dialog.tlk", fixture::tlk_file({fixture::tlk_text("zero")}));
    dir.write("chitin.key", fixture::key_file({}, {}));
    dir.write("override/a.itm", "the game's a");
    dir.write("override/c.itm", "the game's c");
    dir.write("mymod/a", "mod a");
    dir.write("mymod/b", "mod b");
    dir.write("mymod/c", "mod c");
    fs::create_directories(dir / "mymod/backup");
    std::vector<std::string> pairs = {"~mymod/a~ ~override/a.itm~", "~mymod/b~ ~override/b.itm~",
                                      "~mymod/c~ ~override/c.itm~"};
    pairs.insert(pairs.begin() + killed_after, "~mymod/wait~ ~override/wait.itm~");
    std::string tp2 = "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~files~ COPY";
    for (const std::string& p : pairs) tp2 += " " + p;
    dir.write("M.TP2", tp2 + "\n");
    const auto before = files_of(dir.path());

    run_until_the_fifo_and_kill(dir, {"M.TP2", "--yes"});
    // The component was recorded before its first write.
    EXPECT_NE(read_file(dir / "Kavix.log").find("~M.TP2~ #0 #0"), std::string::npos);
    if (killed_after > 0) {
      EXPECT_EQ(read_file(dir / "override/a.itm"), "mod a");
    }

    RunResult r = run_kavix(dir.path(), {"M.TP2", "--uninstall"});
    EXPECT_NE(r.out.find("SUCCESSFULLY REMOVED [files]"), std::string::npos) << r.out;
    auto after = files_of(dir.path());
    for (auto it = after.begin(); it != after.end();)
      it = it->first == "Kavix.log" || it->first.rfind("mymod/backup", 0) == 0 ? after.erase(it) : std::next(it);
    auto expected = before;
    expected.erase("Kavix.log");
    EXPECT_EQ(after, expected);
  }
#endif
}

// --- the re-install pass, killed at every Nth call of a kind ----------------------------------

#ifndef _WIN32
const char* const kStrace = "/usr/bin/strace";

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
  std::vector<std::string> all = {"-f", "-qq"};
  all.insert(all.end(), strace_args.begin(), strace_args.end());
  all.push_back(kavix_binary());
  all.insert(all.end(), pass.args.begin(), pass.args.end());
  RunOptions opt;
  opt.cwd = game.dir.path();
  opt.input = pass.input;
  opt.env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak checker cannot trace a traced process
  return run(kStrace, all, opt);
}

// The call kills the run, or fails (as on a full disk or a bad sector) and the run goes on.
class KilledPass : public ::testing::TestWithParam<std::tuple<int, const char*, const char*>> {};

TEST_P(KilledPass, RecoveryAndUninstallGiveTheGameBack) {
  if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is not installed";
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
    std::map<std::string, std::string> answers;
    const Components now = game.log_components();
    for (const auto& c : out) {
      if (std::find(now.begin(), now.end(), c) != now.end()) continue;
      std::string& a = answers[c.first];
      a.resize(c.first == "B.TP2" ? 4 : 3, 'n');  // an answer for each component
      a.at(static_cast<size_t>(c.second)) = 'y';
    }
    for (const auto& [mod, picks] : answers) {
      std::string input;
      for (char p : picks) (input += p) += '\n';
      game.kavix({mod}, input);
    }
    Components after = game.log_components();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, pass.after) << game.file("Kavix.log");

    for (const char* mod : {"C.TP2", "B.TP2", "A.TP2"}) {
      r = game.kavix({mod, "--uninstall"});
      EXPECT_EQ(r.code, 0) << r.out;
    }
    EXPECT_EQ(differing(played(game), before), std::vector<std::string>{});
    EXPECT_EQ(game.file("Kavix.log"), kLogHeader);
    EXPECT_EQ(game.temporaries(), std::vector<std::string>{});
    if (::testing::Test::HasFailure()) break;  // one trial's report is enough to go on
  }
  std::printf("%s, %s at %d of %d %s calls\n", pass.name, fault.c_str(), trials, calls, call.c_str());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, KilledPass,
                         ::testing::Combine(::testing::Range(0, 2),
                                            ::testing::Values("write", "rename", "fsync", "openat", "unlink"),
                                            ::testing::Values("signal=KILL", "error=ENOSPC", "error=EIO")),
                         [](const auto& info) {
                           std::string fault = std::get<2>(info.param);
                           return std::string(std::get<0>(info.param) ? "UninstallOfOlder" : "Reinstall") + "_" +
                                  std::get<1>(info.param) + "_" + fault.substr(fault.find('=') + 1);
                         });
#endif

}  // namespace
}  // namespace kavix::testing
