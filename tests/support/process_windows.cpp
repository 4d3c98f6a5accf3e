// The process runner on Windows: CreateProcess with pipes, a job for the memory limit. Limits
// that Windows has no counterpart for (file size, another user) are refused, so that a test
// that needs them says so instead of passing without them.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "frame/arch.h"
#include "process.h"

namespace kavix::testing {

namespace {

// The programs the build makes sit beside the test executable, whatever the build machine
// called its folders.
std::string beside_tests(const std::string& name) {
  char buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string self(buf, n);
  size_t slash = self.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + name;
}

std::string program_path(const std::string& program) {
  if (program.find_first_of("\\/:") != std::string::npos) return program;
  return beside_tests(program);
}

std::string command_line(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& opt) {
  std::string line = frame::quote_argument(opt.argv0.empty() ? program : opt.argv0);
  for (const std::string& a : args) line += " " + frame::quote_argument(a);
  return line;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// This process's environment with the options' changes; names compare without case.
std::string environment_block(const RunOptions& opt) {
  std::map<std::string, std::string> vars;  // upper-cased name -> "name=value"
  char* env = GetEnvironmentStringsA();
  for (const char* p = env; *p; p += std::strlen(p) + 1) {
    std::string entry = p;
    size_t eq = entry.find('=', 1);  // "=C:=C:\dir" entries start with "="
    vars[upper(entry.substr(0, eq))] = entry;
  }
  FreeEnvironmentStringsA(env);
  for (const auto& [k, v] : opt.env) {
    if (v == "\x01unset") vars.erase(upper(k));
    else vars[upper(k)] = k + "=" + v;
  }
  std::string block;
  for (const auto& [k, entry] : vars) block += entry + '\0';
  return block + '\0';
}

// The child, with a job holding its memory limit when one is asked for (the job goes when
// the child's handle is the last one left).
PROCESS_INFORMATION start(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& opt, HANDLE in, HANDLE out, HANDLE err) {
  if (opt.file_size_limit > 0 || opt.uid >= 0)
    throw std::runtime_error("file size limits and other users are not available on Windows");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::string line = command_line(program, args, opt);
  std::string env = environment_block(opt);
  const std::string path = program_path(program);
  // Wine on a busy machine now and then fails a start with ERROR_INTERNAL_ERROR; another try
  // starts it. Any other failure, or the same one again, is the test's.
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, env.data(),
                       opt.cwd.empty() ? nullptr : opt.cwd.c_str(), &si, &pi))
      break;
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 2)
      throw std::runtime_error("cannot start " + path + ": error " + std::to_string(error));
    Sleep(100);
  }
  if (opt.memory_limit_mb > 0) {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limit.ProcessMemoryLimit = static_cast<SIZE_T>(opt.memory_limit_mb) << 20;
    bool limited = job && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit) &&
                   AssignProcessToJobObject(job, pi.hProcess);
    if (job) CloseHandle(job);
    if (!limited) {
      TerminateProcess(pi.hProcess, 126);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      throw std::runtime_error("cannot limit the memory of " + path);
    }
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return pi;
}

void make_pipe(HANDLE& read, HANDLE& write, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&read, &write, &sa, 0)) throw std::runtime_error("pipe");
  // Only the child's end is inherited, or the parent would never see the end of the output.
  SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0);
}

void drain(HANDLE h, std::string& to) {
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) to.append(buf, got);
  CloseHandle(h);
}

int wait_exit(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

}  // namespace

std::string kavix_binary() { return beside_tests(KAVIX_BINARY); }

bool under_sanitizer() { return false; }

std::string console_text(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

RunResult run_raw(const std::string& program, const std::vector<std::string>& args, const RunOptions& opt) {
  HANDLE in_r, in_w, out_r, out_w, err_r, err_w;
  make_pipe(in_r, in_w, true);
  make_pipe(out_r, out_w, false);
  make_pipe(err_r, err_w, false);
  PROCESS_INFORMATION pi;
  try {
    pi = start(program, args, opt, in_r, out_w, err_w);
  } catch (...) {
    for (HANDLE h : {in_r, in_w, out_r, out_w, err_r, err_w}) CloseHandle(h);
    throw;
  }
  for (HANDLE h : {in_r, out_w, err_w}) CloseHandle(h);
  RunResult r;
  std::thread feeder([&] {
    size_t written = 0;
    while (written < opt.input.size()) {
      DWORD w = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(opt.input.size() - written, 1 << 16));
      if (!WriteFile(in_w, opt.input.data() + written, chunk, &w, nullptr)) break;
      written += w;
    }
    CloseHandle(in_w);
  });
  std::thread errors([&] { drain(err_r, r.err); });
  drain(out_r, r.out);
  errors.join();
  feeder.join();
  r.code = wait_exit(pi.hProcess);
  PROCESS_MEMORY_COUNTERS mem{};
  if (GetProcessMemoryInfo(pi.hProcess, &mem, sizeof mem)) r.peak_rss_kb = static_cast<long>(mem.PeakWorkingSetSize >> 10);
  CloseHandle(pi.hProcess);
  return r;
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& opt) {
  RunResult r = run_raw(program, args, opt);
  r.out = console_text(r.out);
  r.err = console_text(r.err);
  return r;
}

Running::Running(const std::string& program, const std::vector<std::string>& args, const RunOptions& opt) {
  char dir[MAX_PATH], name[MAX_PATH];
  if (!GetTempPathA(sizeof dir, dir) || !GetTempFileNameA(dir, "kvx", 0, name))
    throw std::runtime_error("no temporary file");
  out_file_ = name;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE null = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  PROCESS_INFORMATION pi;
  try {
    pi = start(program, args, opt, null, out, out);
  } catch (...) {
    CloseHandle(out);
    CloseHandle(null);
    throw;
  }
  CloseHandle(out);
  CloseHandle(null);
  process_ = pi.hProcess;
}

Running::~Running() {
  if (process_) kill(9);
  DeleteFileA(out_file_.c_str());
}

std::string Running::output() const {
  std::ifstream in(out_file_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return console_text(ss.str());
}

// Windows has no signals to send: the process is ended at once, as SIGKILL would, with the
// exit code a shell gives a program killed by that signal.
int Running::kill(int signal) {
  if (!process_) return -1;
  HANDLE h = static_cast<HANDLE>(process_);
  TerminateProcess(h, static_cast<UINT>(128 + signal));
  int code = wait_exit(h);
  CloseHandle(h);
  process_ = nullptr;
  return code;
}

// No private mounts on Windows: tests that need a full disk are skipped there.
SmallDisk::SmallDisk(size_t) {}
SmallDisk::~SmallDisk() {}
void SmallDisk::fill() {}

}  // namespace kavix::testing
