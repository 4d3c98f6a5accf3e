// Platform services on Windows: the registry's App Paths keys, cmd, notepad and "\" paths.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "frame/arch_paths.h"
#include "frame/failure.h"
#include "frame/arch.h"

namespace kavix::frame {

std::string command_slashes(const std::string& text) { return slash_conversion(text); }

bool is_terminal(std::FILE* f) { return _isatty(_fileno(f)) != 0; }

const std::string& view_program() {
  static const std::string viewer = "notepad";
  return viewer;
}

// Started directly, not through cmd, so no character of the name is read as a command.
int view_file(const std::string& file) { return run_program(view_program(), {command_slashes(file)}); }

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

bool link_file(const std::string&, const std::string&) {
  errno = ENOTSUP;
  return false;
}

bool link_replacement(const std::string&, const std::string&, std::string&) {
  errno = ENOTSUP;
  return false;
}

bool has_other_names(const std::string&) { return false; }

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

std::FILE* create_new_file(const std::string& name) {
  int fd = ::_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* f = ::_fdopen(fd, "wb");
  if (!f) {
    const int fault = errno;
    ::_close(fd);
    ::_unlink(name.c_str());
    errno = fault;
  }
  return f;
}

char* allocate_block(size_t size) { return static_cast<char*>(std::malloc(size)); }

void release_block(char* block, size_t) { std::free(block); }

// No gathered write here: the C runtime's buffer takes the small pieces, the large go through.
bool write_gathered(std::FILE* f, const std::vector<std::string_view>& pieces) {
  for (std::string_view p : pieces)
    if (std::fwrite(p.data(), 1, p.size(), f) != p.size()) return false;
  return true;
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

}  // namespace kavix::frame
