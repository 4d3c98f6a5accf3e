// The installer killed (SIGKILL) in the middle of a component, and the game got back whole by
// uninstalling the component that the log recorded.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "gamefiles.h"
#include "process.h"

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
    dir.write("dialog.tlk", fixture::tlk_file({fixture::tlk_text("zero")}));
    dir.write("chitin.key", fixture::key_file({}, {}));
    dir.write("override/a.itm", "the game's a");
    dir.write("override/c.itm", "the game's c");
    dir.write("mymod/a", "mod a");
    dir.write("mymod/b", "mod b");
    dir.write("mymod/c", "mod c");
    fs::create_directories(dir / "mymod/backup");
    std::vector<std::string> actions = {"COPY ~mymod/a~ ~override/a.itm~", "COPY ~mymod/b~ ~override/b.itm~",
                                        "COPY ~mymod/c~ ~override/c.itm~"};
    actions.insert(actions.begin() + killed_after, "COMPILE ~mymod/wait.d~");
    std::string tp2 = "BACKUP ~mymod/backup~ AUTHOR ~me~ BEGIN ~files~";
    for (const std::string& a : actions) tp2 += "\n" + a;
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

}  // namespace
}  // namespace kavix::testing
