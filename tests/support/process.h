// Runs a program as a user would and collects what it printed.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "gamefiles.h"

namespace kavix::testing {

struct RunResult {
  int code = -1;
  std::string out, err;
  std::string terminal;  // what the pseudo-terminal received (RunOptions::terminal)
  long peak_rss_kb = 0;  // the child's largest resident set
};

struct RunOptions {
  std::string cwd;                          // empty: the current directory
  std::string input;                        // fed to standard input, then closed
  std::map<std::string, std::string> env;   // set (or, with value "\x01unset", removed)
  std::string argv0;                        // empty: the program path
  // Limits of the child. Address space is not limited under AddressSanitizer, whose shadow
  // memory needs far more than any program's own; peak_rss_kb still tells.
  long long memory_limit_mb = 0;  // 0: none
  long long file_size_limit = 0;  // 0: none; writes past it fail (EFBIG), SIGXFSZ ignored
  int uid = -1;                   // run as this user (only root can), so directory modes apply
  // Streams on a pseudo-terminal, as in a console, instead of pipes (POSIX only).
  enum class Terminal { None, StandardError, Both } terminal = Terminal::None;
};

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& opt = {});

#ifdef _WIN32
// The console's text mode ends lines with "\r\n": run() gives the output with "\n" line ends,
// as everywhere else, and run_raw() as the console received it.
RunResult run_raw(const std::string& program, const std::vector<std::string>& args,
                  const RunOptions& opt = {});
std::string console_text(std::string text);
#endif

// A child left running, its standard output collected in a file, for tests that stop it.
class Running {
 public:
  Running(const std::string& program, const std::vector<std::string>& args, const RunOptions& opt = {});
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  // Waits (up to about ten seconds) until standard output holds text; false when it never does.
  bool wait_for_output(const std::string& text);
  std::string output() const;
  // Sends the signal and collects the child; the exit code as run() gives it.
  int kill(int signal);

 private:
#ifdef _WIN32
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
  std::string out_file_;
};

// Whether this build runs under AddressSanitizer.
bool under_sanitizer();

// A small file system for disk-full tests: a tmpfs of `bytes` mounted in a mount namespace of
// this process where the system lets us (root), filled to the last byte by fill(). Where it
// cannot be mounted, mounted() is false and tests limit the file size instead.
class SmallDisk {
 public:
  explicit SmallDisk(size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }
  std::string file(std::string_view relative) const { return dir_.file(relative); }
  // Takes every free byte, so that the next write fails.
  void fill();

 private:
  fixture::TempDir dir_{"kavix-disk"};
  bool mounted_ = false;
};

// The built kavix binary.
std::string kavix_binary();

// kavix run in `dir` under the name "kavix" (unless opt names another), as a user starts it in
// a game directory.
inline RunResult run_kavix(const std::string& dir, const std::vector<std::string>& args, RunOptions opt = {}) {
  opt.cwd = dir;
  if (opt.argv0.empty()) opt.argv0 = "kavix";
  return run(kavix_binary(), args, opt);
}

// How often `piece` stands in `text`, overlapping ones counted too.
inline size_t occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

using fixture::read_file;
using fixture::read_text;
using fixture::TempDir;
using fixture::write_file;

}  // namespace kavix::testing
