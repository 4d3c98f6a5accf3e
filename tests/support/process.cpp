/*
 * Starts programs as child processes and collects what they print, how they end and how much
 * memory they used. A one-shot call feeds input and drains output until the child closes its ends,
 * while a background object leaves the child running until it is killed. Both fork, apply the same
 * options in the child and then exec, so a failed setup shows up as exit code 126 and a failed
 * exec as 127. A separate helper mounts a small tmpfs and can fill it, for exercising writes to a
 * full disk.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavix::testing {

std::string kavix_binary() { return KAVIX_BINARY; }

bool under_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

namespace {

// In the child, before exec: directory, environment, limits, user. Exits 126 on failure.
void prepare_child(const RunOptions& opt) {
  if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
  for (const auto& [k, v] : opt.env) {
    // This one value is a marker that removes the variable; an empty string still sets it, to
    // empty.
    if (v == "\x01unset") unsetenv(k.c_str());
    else setenv(k.c_str(), v.c_str(), 1);
  }
  // AddressSanitizer reserves a huge range of address space for its shadow memory, so a sanitized
  // program could not start under RLIMIT_AS.
  if (opt.memory_limit_mb > 0 && !under_sanitizer()) {
    rlimit lim{static_cast<rlim_t>(opt.memory_limit_mb) << 20, static_cast<rlim_t>(opt.memory_limit_mb) << 20};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
  }
  if (opt.file_size_limit > 0) {
    signal(SIGXFSZ, SIG_IGN);  // a refused write then fails with EFBIG instead of killing
    rlimit lim{static_cast<rlim_t>(opt.file_size_limit), static_cast<rlim_t>(opt.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
  }
  // The group goes first: once setuid has given up root, setgid would be refused.
  if (opt.uid >= 0 && (setgid(opt.uid) != 0 || setuid(opt.uid) != 0)) _exit(126);
}

std::vector<std::string> argv_of(const std::string& program, const std::vector<std::string>& args,
                                 const RunOptions& opt) {
  // Only the name the child sees changes; execv still gets the real program path.
  std::vector<std::string> argv{opt.argv0.empty() ? program : opt.argv0};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

[[noreturn]] void exec(const std::string& program, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& opt) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
  int term = -1, term_child = -1;
  if (opt.terminal != RunOptions::Terminal::None && openpty(&term, &term_child, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(opt.terminal == RunOptions::Terminal::Both ? term_child : out[1], 1);
    // Either terminal mode sends stderr to the terminal; only Both sends stdout there too.
    dup2(term_child >= 0 ? term_child : err[1], 2);
    // A copy of in[1] left open in the child would keep its stdin from ever reaching end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], term, term_child})
      if (fd >= 0) close(fd);
    prepare_child(opt);
    exec(program, argv_of(program, args, opt));
  }
  // The parent must drop its copies of the write ends, or the reads below would never see the end
  // of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (term_child >= 0) close(term_child);
  RunResult r;
  size_t written = 0;
  int in_fd = in[1];
  if (opt.input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write of input larger than the pipe could deadlock with a child that is itself
    // blocked on unread output.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true, term_open = term >= 0;
  char buf[65536];
  while (out_open || err_open || term_open) {
    pollfd fds[4];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (term_open) fds[n++] = {term, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      // Hang-ups and errors count as events too, so the read below gets to see the end of a
      // stream.
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, opt.input.data() + written, opt.input.size() - written);
        if (w > 0) written += w;
        if (w < 0 || written == opt.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      const int fd = fds[i].fd;
      // A terminal whose other side is closed by the child reads as an error (EIO), not an end.
      if (got <= 0) {
        close(fd);
        (fd == out[0] ? out_open : fd == err[0] ? err_open : term_open) = false;
      } else {
        (fd == out[0] ? r.out : fd == err[0] ? r.err : r.terminal).append(buf, got);
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  r.code = exit_code(status);
  r.peak_rss_kb = usage.ru_maxrss;
  return r;
}

// Output goes to a temporary file, so nobody has to drain a pipe while the child runs. Both
// streams share one file offset and so append in the order written.
Running::Running(const std::string& program, const std::vector<std::string>& args, const RunOptions& opt) {
  char name[] = "/tmp/kavix-running-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp");
  out_file_ = name;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    prepare_child(opt);
    exec(program, argv_of(program, args, opt));
  }
  close(fd);
}

Running::~Running() {
  if (pid_ > 0) kill(SIGKILL);
  unlink(out_file_.c_str());
}

std::string Running::output() const {
  std::ifstream in(out_file_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits for the child to end, so the signal must be one that ends it. A child that had already
// exited yields its own exit code. Clearing pid_ makes later calls return -1 instead of signalling
// a reused process id.
int Running::kill(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return exit_code(status);
}

SmallDisk::SmallDisk(size_t bytes) {
  if (geteuid() != 0) return;
  // Our own mount namespace, not propagating back, so the tmpfs is private to this process
  // and the children it starts.
  if (unshare(CLONE_NEWNS) != 0) return;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
  const std::string size = "size=" + std::to_string(bytes);
  mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, size.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // A lazy unmount succeeds even while files on it are still open.
  if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
  if (!mounted_) return;
  int fd = open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create the filler");
  std::string block(4096, 'f');
  // Whole blocks take most of the space quickly, then single bytes use up what a block no longer
  // fits in.
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

}  // namespace kavix::testing
