// Platform services. On Windows: the registry's App Paths keys, cmd, notepad and "\" paths.
// Elsewhere the registry is a small stand-in file, the command interpreter is /bin/sh, the
// viewer is $PAGER, and paths keep their "/".
#include "frame/arch.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "frame/arch_paths.h"
#include "frame/failure.h"
#include "frame/regexp.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace kavix::arch {

const std::vector<std::string>& game_dir_candidates() {
  static const std::vector<std::string> dirs = [] {
    std::vector<std::string> d;
    for (const char* exe : {"BG2Main.Exe", "BGMain.Exe", "IDMain.Exe", "Torment.Exe"})
      d.push_back(registry_value(exe));
    d.push_back("C:\\Program Files\\Black Isle\\BGII - SoA\\");
    return d;
  }();
  return dirs;
}

std::string slash_conversion(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string command_slashes(const std::string& text) {
#ifdef _WIN32
  return slash_conversion(text);
#else
  return text;
#endif
}

std::string quote_argument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    out += arg[i];
  }
  return out + "\"";
}

const std::string& view_program() {
  static const std::string viewer = [] {
#ifdef _WIN32
    return std::string("notepad");
#else
    const char* pager = std::getenv("PAGER");
    return std::string(pager && *pager ? pager : "more");
#endif
  }();
  return viewer;
}

std::string view_rewrite(const std::string& command) {
  // Only a command that starts with VIEW: "^" would also match after a newline inside it.
  static const regexp::Regex view = regexp::Regex::compile("VIEW", regexp::Case::Fold);
  if (!regexp::match_at(view, command, 0)) return command;
  return view_program() + command.substr(4);
}

bool is_terminal(std::FILE* f) {
#ifdef _WIN32
  return _isatty(_fileno(f)) != 0;
#else
  return ::isatty(::fileno(f)) != 0;
#endif
}

#ifdef _WIN32

namespace {

// Win32 calls report through GetLastError; callers of this layer read errno.
void set_errno_from_last_error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_DIR_NOT_EMPTY:
      errno = ENOTEMPTY;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    default:
      errno = EIO;
  }
}


// Starts the command line and waits for it; its exit code, or -1 (errno set) when it cannot start.
int start_and_wait(const char* application, std::string command_line) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  // The console or the pipes this run was given, stated: nothing else tells a child of them.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(application, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    set_errno_from_last_error();
    return -1;
  }
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  bool ok = GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return ok ? static_cast<int>(code) : -1;
}

// errno is set on failure, as stat sets it: callers name the reason a file was not there.
DWORD attributes(const std::string& name) {
  DWORD a = GetFileAttributesA(name.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) set_errno_from_last_error();
  return a;
}

std::mt19937& random_names() {
  static std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(GetCurrentProcessId()));
  return rng;
}

std::string random_hex() {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%06x", static_cast<unsigned>(random_names()() & 0xFFFFFF));
  return hex;
}

}  // namespace

// The default value of the game executable's App Paths key: where the game's installer put it.
// The games' installers are 32-bit programs, so on 64-bit Windows their keys are in the 32-bit
// view of the registry; a key in the native view counts as well.
std::string registry_value(const std::string& exe_name) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe_name;
  for (REGSAM view : {REGSAM(KEY_WOW64_32KEY), REGSAM(0)}) {
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) continue;
    char buf[8192] = ".";
    DWORD type = 0, size = sizeof buf - 1;
    LONG rc = RegQueryValueExA(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    buf[size] = '\0';
    return buf;  // up to its first NUL
  }
  return ".";
}

int run_command(const std::string& command) {
  std::fflush(nullptr);
  const char* comspec = std::getenv("COMSPEC");
  std::string shell = comspec && *comspec ? comspec : "cmd.exe";
  // /S: cmd takes off the outer quotes and runs the rest exactly as written, quotes and all.
  return start_and_wait(nullptr, quote_argument(shell) + " /S /C \"" + command + "\"");
}

int run_program(const std::string& program, const std::vector<std::string>& args) {
  std::fflush(nullptr);
  std::string line = quote_argument(program);
  for (const std::string& a : args) line += " " + quote_argument(a);
  return start_and_wait(nullptr, line);
}

std::string executable_path(const std::string& argv0) {
  char buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  if (n > 0 && n < sizeof buf) return std::string(buf, n);
  return argv0;
}

std::FILE* open_file(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

bool stat_size(const std::string& name, long long& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) {
    set_errno_from_last_error();
    return false;
  }
  size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool is_directory(const std::string& name) {
  DWORD a = attributes(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_regular_file(const std::string& name) {
  DWORD a = attributes(name);
  return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool exists(const std::string& name) { return attributes(name) != INVALID_FILE_ATTRIBUTES; }

bool is_writable(const std::string& name) {
  DWORD a = attributes(name);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_READONLY);
}

bool make_writable(const std::string& name) {
  DWORD a = attributes(name);
  if (a == INVALID_FILE_ATTRIBUTES) {
    set_errno_from_last_error();
    return false;
  }
  if (!(a & FILE_ATTRIBUTE_READONLY)) return true;
  if (SetFileAttributesA(name.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) return true;
  set_errno_from_last_error();
  return false;
}

bool make_directory(const std::string& name) {
  if (CreateDirectoryA(name.c_str(), nullptr)) return true;
  set_errno_from_last_error();
  return false;
}

bool remove_file(const std::string& name) {
  if (DeleteFileA(name.c_str())) return true;
  set_errno_from_last_error();
  return false;
}

std::FILE* open_replacement(const std::string& name, std::string& temp) {
  // Beside the target, on the same volume, so that the move over it is a rename.
  size_t slash = name.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = dir + ".kavix-" + random_hex();
    int fd = ::_open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* f = ::_fdopen(fd, "wb");
    if (!f) {
      ::_close(fd);
      ::_unlink(temp.c_str());
    }
    return f;
  }
  return nullptr;
}

bool truncate_open(std::FILE* f, long long size) {
  return std::fflush(f) == 0 && ::_chsize_s(::_fileno(f), size) == 0;
}

bool replace_file(const std::string& temp, const std::string& name) {
  // A read-only target keeps its attribute, as the mode of a replaced file is kept elsewhere.
  DWORD old = attributes(name);
  bool read_only = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
  if (read_only) SetFileAttributesA(name.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
  if (!MoveFileExA(temp.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    set_errno_from_last_error();
    int saved = errno;
    if (read_only) SetFileAttributesA(name.c_str(), old);
    errno = saved;
    return false;
  }
  if (read_only) SetFileAttributesA(name.c_str(), attributes(name) | FILE_ATTRIBUTE_READONLY);
  return true;
}

bool sync_file(std::FILE* f) { return std::fflush(f) == 0 && ::_commit(::_fileno(f)) == 0; }

// MOVEFILE_WRITE_THROUGH has the renames on the disk once they return.
bool sync_directory(const std::string&) { return true; }

std::vector<std::string> read_directory(const std::string& name) {
  std::vector<std::string> entries;
  std::string pattern = name.empty() ? std::string(".") : name;
  if (pattern.back() != '/' && pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return entries;
  do {
    entries.emplace_back(data.cFileName);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return entries;
}

std::string temp_directory() {
  const char* dir = std::getenv("TEMP");
  return dir && *dir ? dir : "C:\\temp";
}

bool free_space(const std::string& dir, unsigned long long& bytes) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(dir.empty() ? nullptr : dir.c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

std::FILE* open_anonymous_temp(const std::string& prefix, const std::string& suffix, std::string& name) {
  const std::string dir = temp_directory();
  // _O_EXCL makes the name ours; _O_TEMPORARY has the system delete the file when it closes,
  // however the process ends.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = dir + "\\" + prefix + random_hex() + suffix;
    int fd = ::_open(candidate.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY,
                     _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    std::FILE* f = ::_fdopen(fd, "w+b");
    if (!f) {
      ::_close(fd);
      break;
    }
    name = candidate;
    return f;
  }
  throw Failure(format("cannot create a temporary file in [%s]: the directory does not exist or is full (%s)",
                       dir.c_str(), std::strerror(errno)));
}

#else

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

std::FILE* open_file(const std::string& name, const char* mode) {
  const std::string path = resolve_path(name);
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

bool truncate_open(std::FILE* f, long long size) {
  return std::fflush(f) == 0 && ::ftruncate(::fileno(f), static_cast<off_t>(size)) == 0;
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
  // O_EXCL makes the name ours; a name that cannot be created is tried again with another.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06x", static_cast<unsigned>(rng() & 0xFFFFFF));
    std::string candidate = dir + "/" + prefix + hex + suffix;
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) continue;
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

#endif  // _WIN32

}  // namespace kavix::arch
