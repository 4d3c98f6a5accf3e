// Platform services elsewhere: the registry is a small stand-in file, the command interpreter
// is /bin/sh, the viewer is $PAGER, and paths keep their "/".
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "frame/arch_paths.h"
#include "frame/failure.h"
#include "frame/arch.h"

extern char** environ;

namespace kavix::frame {

std::string command_slashes(const std::string& text) { return text; }

bool is_terminal(std::FILE* f) { return ::isatty(::fileno(f)) != 0; }

const std::string& view_program() {
  static const std::string viewer = [] {
    const char* pager = std::getenv("PAGER");
    return std::string(pager && *pager ? pager : "more");
  }();
  return viewer;
}

namespace {

std::string trim_line_end(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int spawn(const char* path, std::vector<std::string> args, bool search_path) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = search_path ? posix_spawnp(&pid, path, nullptr, nullptr, argv.data(), environ)
                       : posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return wait_status(pid);
}

}  // namespace

// The registry stand-in: the file named by KAVIX_APP_PATHS holds lines "Exe=path of the
// executable", as the registry does (for example "BG2Main.Exe=/games/bg2/BG2Main.exe"); an
// executable it does not name reads as ".".
std::string registry_value(const std::string& exe_name) {
  const char* table = std::getenv("KAVIX_APP_PATHS");
  if (!table || !*table) return ".";
  std::FILE* f = std::fopen(table, "r");
  if (!f) return ".";
  std::string result = ".";
  char line[8192];
  while (std::fgets(line, sizeof line, f)) {
    std::string s = trim_line_end(line);
    size_t eq = s.find('=');
    if (eq == std::string::npos) continue;
    if (strcasecmp(s.substr(0, eq).c_str(), exe_name.c_str()) == 0) {
      result = s.substr(eq + 1);
      break;
    }
  }
  std::fclose(f);
  return result;
}


int run_command(const std::string& command) {
  std::fflush(nullptr);
  int code = spawn("/bin/sh", {"sh", "-c", command}, false);
  forget_listings();  // the command may have changed any directory
  return code;
}

// The name goes to the viewer as an argument of its own: whatever it holds, the shell that
// splits the player's $PAGER never reads it as a command.
int view_file(const std::string& file) {
  const std::string name = file.starts_with("-") ? "./" + file : file;
  return run_program("/bin/sh", {"-c", view_program() + " \"$1\"", "sh", name});
}

int run_program(const std::string& program, const std::vector<std::string>& args) {
  std::fflush(nullptr);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  int code = spawn(program.c_str(), std::move(argv), program.find('/') == std::string::npos);
  forget_listings();
  return code;
}

std::string executable_path(const std::string& argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, n);
  return argv0;
}

// Every operation on a path below takes it through resolve_path, and tells the cache of
// directory listings what it created or removed.

namespace {

// A FIFO opened for reading blocks in open() until some process opens it for writing, which
// may never happen. Opened without blocking, then read as usual: a pipe that has a writer is
// waited for as before, one that has none reads as empty.
std::FILE* open_for_reading(const std::string& path, const char* mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* f = flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : ::fdopen(fd, mode);
  if (!f) {
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

}  // namespace

std::FILE* open_file(const std::string& name, const char* mode) {
  const std::string path = resolve_path(name);
  if (mode[0] == 'r' && !std::strchr(mode, '+')) return open_for_reading(path, mode);
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f && (std::strchr(mode, 'w') || std::strchr(mode, 'a'))) note_created(path);
  return f;
}

bool stat_size(const std::string& written, long long& size) {
  const std::string name = resolve_path(written);
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  size = static_cast<long long>(st.st_size);
  return true;
}

bool is_directory(const std::string& written) {
  const std::string name = resolve_path(written);
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& written) {
  const std::string name = resolve_path(written);
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& written) {
  const std::string name = resolve_path(written);
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

// A file without any write bit counts as read-only even for a user (root) whom the system
// would let write it, as a read-only file does on Windows.
bool is_writable(const std::string& written) {
  const std::string name = resolve_path(written);
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || !(st.st_mode & 0222)) return false;
  return ::access(name.c_str(), W_OK) == 0;
}

bool make_writable(const std::string& written) {
  const std::string name = resolve_path(written);
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  if (st.st_mode & S_IWUSR) return true;
  return ::chmod(name.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool make_directory(const std::string& written) {
  const std::string name = resolve_path(written);
  if (::mkdir(name.c_str(), 0777) != 0) return false;
  note_created(name);
  return true;
}

bool remove_file(const std::string& written) {
  const std::string name = resolve_path(written);
  if (::unlink(name.c_str()) != 0) return false;
  note_removed(name);
  return true;
}

bool link_file(const std::string& written_existing, const std::string& written_name) {
  const std::string existing = resolve_path(written_existing), name = resolve_path(written_name);
  if (::link(existing.c_str(), name.c_str()) != 0) return false;
  note_created(name);
  return true;
}

bool link_replacement(const std::string& written_existing, const std::string& written, std::string& temp) {
  const std::string existing = resolve_path(written_existing), name = resolve_path(written);
  const size_t slash = name.rfind('/');
  // A free name as open_replacement finds one; taken again in between, another is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + ".kavix-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(temp.c_str());
    if (::link(existing.c_str(), temp.c_str()) == 0) {
      note_created(temp);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool has_other_names(const std::string& written) {
  const std::string name = resolve_path(written);
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && st.st_nlink > 1;
}

std::FILE* open_replacement(const std::string& written, std::string& temp) {
  const std::string name = resolve_path(written);
  // Beside the target (same file system, so the rename is atomic), under a short name of
  // its own: a long target name must not push the temporary one past the system's limit.
  size_t slash = name.rfind('/');
  temp = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + ".kavix-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return nullptr;
  note_created(temp);
  struct stat st;
  mode_t mode = 0666;
  if (::stat(name.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd, mode);
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(temp.c_str());
    note_removed(temp);
  }
  return f;
}

std::FILE* create_new_file(const std::string& written) {
  const std::string name = resolve_new_path(written);
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  note_created(name);
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int fault = errno;
    ::close(fd);
    ::unlink(name.c_str());
    note_removed(name);
    errno = fault;
  }
  return f;
}

bool truncate_open(std::FILE* f, long long size) {
  return std::fflush(f) == 0 && ::ftruncate(::fileno(f), static_cast<off_t>(size)) == 0;
}

namespace {
constexpr size_t kHugePage = 2u << 20;
size_t in_huge_pages(size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

char* allocate_block(size_t size) {
  const size_t length = in_huge_pages(size);
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  // Aligned to a huge page, so that every page of it can be one.
  const uintptr_t at = reinterpret_cast<uintptr_t>(raw);
  char* start = reinterpret_cast<char*>((at + kHugePage - 1) & ~uintptr_t{kHugePage - 1});
  const size_t head = static_cast<size_t>(start - static_cast<char*>(raw));
  if (head > 0) ::munmap(raw, head);
  if (kHugePage - head > 0) ::munmap(start + length, kHugePage - head);
#ifdef MADV_HUGEPAGE
  // Only advice: small pages do as well, slower. A last huge page mostly unused would cost more
  // to clear than the small pages it stands for.
  const size_t huge = size % kHugePage >= kHugePage / 2 ? length : size / kHugePage * kHugePage;
  if (huge > 0) ::madvise(start, huge, MADV_HUGEPAGE);
#endif
  return start;
}

void release_block(char* block, size_t size) {
  if (block) ::munmap(block, in_huge_pages(size));
}

bool write_gathered(std::FILE* f, const std::vector<std::string_view>& pieces) {
  if (std::fflush(f) != 0) return false;
  std::vector<struct iovec> left;
  for (std::string_view p : pieces)
    if (!p.empty()) left.push_back({const_cast<char*>(p.data()), p.size()});
  for (size_t at = 0; at < left.size();) {
    const int count = static_cast<int>(std::min<size_t>(left.size() - at, IOV_MAX));
    ssize_t n = ::writev(::fileno(f), &left[at], count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    // A short write goes on from where it stopped.
    for (; at < left.size() && static_cast<size_t>(n) >= left[at].iov_len; ++at) n -= left[at].iov_len;
    if (n > 0) {
      left[at].iov_base = static_cast<char*>(left[at].iov_base) + n;
      left[at].iov_len -= static_cast<size_t>(n);
    }
  }
  return true;
}

bool replace_file(const std::string& temp, const std::string& written) {
  const std::string name = resolve_path(written);
  if (::rename(temp.c_str(), name.c_str()) != 0) return false;
  note_removed(temp);
  note_created(name);
  return true;
}

bool sync_file(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
  return ::fsync(::fileno(f)) == 0;
}

bool sync_directory(const std::string& name) {
  int fd = ::open(name.empty() ? "." : resolve_path(name).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  // Some file systems cannot sync a directory; what they offer is all there is.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

std::vector<std::string> read_directory(const std::string& written) {
  const std::string name = resolve_path(written);
  std::vector<std::string> entries;
  DIR* d = ::opendir(name.c_str());
  if (!d) return entries;
  while (struct dirent* e = ::readdir(d)) entries.emplace_back(e->d_name);
  ::closedir(d);
  return entries;
}

std::string temp_directory() {
  const char* dir = std::getenv("TEMP");
  if (!dir || !*dir) dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  return dir;
}

bool free_space(const std::string& written, unsigned long long& bytes) {
  const std::string dir = resolve_path(written);
  struct statvfs st;
  if (::statvfs(dir.c_str(), &st) != 0) return false;
  bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
  return true;
}

std::FILE* open_anonymous_temp(const std::string& prefix, const std::string& suffix, std::string& name) {
  const std::string dir = temp_directory();
  static std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  // O_EXCL makes the name ours; a name taken already is tried again with another. Any other
  // failure (no such directory, no room, no right) would only repeat.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06x", static_cast<unsigned>(rng() & 0xFFFFFF));
    std::string candidate = dir + "/" + prefix + hex + suffix;
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    // Gone from the directory at once; the open descriptor keeps the data until it closes.
    ::unlink(candidate.c_str());
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) {
      ::close(fd);
      break;
    }
    name = candidate;
    return f;
  }
  throw Failure(format("cannot create a temporary file in [%s]: the directory does not exist or is full (%s)",
                       dir.c_str(), std::strerror(errno)));
}

}  // namespace kavix::frame
