// Messages, the log file, and the output channel.
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "frame/arch.h"
#include "frame/util.h"

namespace kavix::util {

namespace {

Output g_log;
std::string g_log_name;

Output& console() {
  static Output out = Output::standard_output();
  return out;
}

}  // namespace

struct Output::Stream {
  Stream(std::FILE* file, bool own, std::string replacement)
      : f(file), owned(own), temp(std::move(replacement)) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  std::FILE* f;
  bool owned;
  std::string temp;  // replaces the target on close; removed if never closed
  ~Stream() {
    if (owned) std::fclose(f);
    if (!temp.empty()) arch::remove_file(temp);
  }
};

Output Output::standard_output() {
  Output o;
  o.file_ = std::make_shared<Stream>(stdout, false, "");
  o.name_ = "standard output";
  return o;
}

Output::Output(std::FILE* f, std::string name)
    : file_(std::make_shared<Stream>(f, true, "")), name_(std::move(name)) {}

Output::Output(std::FILE* f, std::string name, std::string temp)
    : file_(std::make_shared<Stream>(f, true, std::move(temp))), name_(std::move(name)) {}

void Output::write(std::string_view bytes) {
  if (!file_) throw Failure("write to a closed channel");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_->f) != bytes.size())
    throw Failure(format("error writing [%s]: %s", name_.c_str(), std::strerror(errno)));
}

void Output::printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  write(s);
}

void Output::flush() {
  if (file_ && std::fflush(file_->f) != 0)
    throw Failure(format("error writing [%s]: %s", name_.c_str(), std::strerror(errno)));
}

void Output::close() {
  if (!file_) return;
  std::shared_ptr<Stream> s = std::move(file_);
  if (s->owned) {
    s->owned = false;
    if (std::fclose(s->f) != 0)
      throw Failure(format("error writing [%s]: %s", name_.c_str(), std::strerror(errno)));
  } else {
    std::fflush(s->f);
  }
  if (!s->temp.empty()) {
    if (!arch::replace_file(s->temp, name_))
      throw Failure(format("error writing [%s]: %s", name_.c_str(), std::strerror(errno)));
    s->temp.clear();
  }
}

void print_stdout(std::string_view text) {
  console().write(text);
  console().flush();
}

void log_and_print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  console().write(s);
  console().flush();
  if (g_log.is_open()) {
    g_log.write(s);
    g_log.flush();
  }
}

void log_or_print(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  Output& out = g_log.is_open() ? g_log : console();
  out.write(s);
  out.flush();
}

void log_only(const char* fmt, ...) {
  if (!g_log.is_open()) return;
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  g_log.write(s);
  g_log.flush();
}

void open_log(const std::string& name, const std::vector<std::string>& args) {
  std::FILE* f = arch::open_file(name, "w");
  if (!f) {
    std::string why = std::strerror(errno);
    console().printf("WARNING: unable to open log file [%s]: %s", name.c_str(), why.c_str());
    console().flush();
    return;
  }
  Output log(f, name);
  std::string header = format("Kavix v %s Log\n\n", kVersion);
  for (const std::string& a : args) header += " " + a;
  header += "\n";
  try {
    log.write(header);
    log.flush();
  } catch (const Failure& e) {
    console().printf("WARNING: unable to open log file [%s]: %s", name.c_str(), e.what());
    console().flush();
    return;
  }
  g_log = log;
  g_log_name = name;
}

bool log_is_open() { return g_log.is_open(); }
Output& log_channel() { return g_log; }
const std::string& log_file_name() { return g_log_name; }

void close_log() {
  if (g_log.is_open()) g_log.close();
  g_log = Output();
}

}  // namespace kavix::util
