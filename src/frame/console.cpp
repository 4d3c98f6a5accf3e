/*
 * Sends each message to standard output, standard error or the log, flushing after every write,
 * and supplies input lines from standard input or a prepared queue. The printf-style methods
 * format first and pass the result to their text counterparts, which choose the destination. Until
 * open_log succeeds, text meant for the log alone is dropped and log-or-print text goes to
 * standard output.
 */
#include "frame/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iostream>

#include "frame/arch.h"

namespace kavix::frame {

Console::Console() = default;

Console Console::scripted(std::vector<std::string> answers) {
  Console c;
  c.out_ = Output::memory("standard output");
  c.err_ = Output::memory("standard error");
  // Even an empty list engages the optional, so read_line reports the end of input rather than
  // turning to standard input.
  c.answers_.emplace(answers.begin(), answers.end());
  return c;
}

std::optional<std::string> Console::read_line() {
  if (answers_) {
    if (answers_->empty()) return std::nullopt;
    std::string a = std::move(answers_->front());
    answers_->pop_front();
    return a;
  }
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  // getline has already removed "\n"; an empty line is still an answer, distinct from the end of
  // input.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void Console::print_stdout(std::string_view text) {
  out_.write(text);
  out_.flush();
}

void Console::print_stderr(std::string_view text) {
  err_.write(text);
  err_.flush();
}

void Console::log_and_print_text(std::string_view s) {
  out_.write(s);
  out_.flush();
  if (log_.is_open()) {
    log_.write(s);
    log_.flush();
  }
}

void Console::log_or_print_text(std::string_view s) {
  Output& out = log_.is_open() ? log_ : out_;
  out.write(s);
  out.flush();
}

void Console::log_only_text(std::string_view s) {
  if (!log_.is_open()) return;
  log_.write(s);
  log_.flush();
}

// A macro because va_start has to run in the variadic function itself.
#define KAVIX_FORMATTED(call)   \
  va_list ap;                   \
  va_start(ap, fmt);            \
  std::string s = vformat(fmt, ap); \
  va_end(ap);                   \
  call(s)

void Console::log_and_print(const char* fmt, ...) { KAVIX_FORMATTED(log_and_print_text); }
void Console::log_or_print(const char* fmt, ...) { KAVIX_FORMATTED(log_or_print_text); }
void Console::log_only(const char* fmt, ...) {
  if (!log_.is_open()) return;
  KAVIX_FORMATTED(log_only_text);
}
#undef KAVIX_FORMATTED

void Console::open_log(const std::string& name, const std::vector<std::string>& args) {
  // Its other names (a component's backup of it) keep the old text: the log starts a new file.
  if (frame::has_other_names(name)) frame::remove_file(name);
  std::FILE* f = frame::open_file(name, "w");
  if (!f) {
    // Copied before the warning is printed, since later library calls may change errno or
    // strerror's buffer.
    std::string why = std::strerror(errno);
    out_.printf("WARNING: unable to open log file [%s]: %s", name.c_str(), why.c_str());
    out_.flush();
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
    out_.printf("WARNING: unable to open log file [%s]: %s", name.c_str(), e.what());
    out_.flush();
    return;
  }
  // Adopted only once the header is written, so a failed open leaves the previous log and name in
  // place.
  log_ = log;
  log_name_ = name;
}

void Console::close_log() {
  if (log_.is_open()) log_.close();
  // Back to the unopened state; log_name_ is kept, so log_file_name still answers after closing.
  log_ = Output();
}

std::string Console::printed() const {
  const std::string* t = out_.text();
  return t ? *t : std::string();
}

std::string Console::printed_to_stderr() const {
  const std::string* t = err_.text();
  return t ? *t : std::string();
}

}  // namespace kavix::frame
