// Where one run's messages go and its answers come from.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/failure.h"
#include "frame/util.h"

namespace kavix::frame {

// Standard output, the log, and the answers to questions: standard input, or (tests) a script
// of answers with the printed text kept in memory. Each message is formatted whole, written in
// one piece and flushed.
class Console {
 public:
  Console();
  // The answers in order, then the end of input; standard output's text is kept (printed()).
  static Console scripted(std::vector<std::string> answers);

  // One line of input without its line end ("\n" or "\r\n"); nothing at the end of input.
  std::optional<std::string> read_line();
  // Straight to standard output (never the log).
  void print_stdout(std::string_view text);
  // Straight to standard error: the option listing and its complaints.
  void print_stderr(std::string_view text);
  void log_and_print(const char* fmt, ...) KAVIX_PRINTF(2, 3);
  void log_or_print(const char* fmt, ...) KAVIX_PRINTF(2, 3);
  void log_only(const char* fmt, ...) KAVIX_PRINTF(2, 3);
  // The same for a text formatted already.
  void log_and_print_text(std::string_view text);
  void log_or_print_text(std::string_view text);
  void log_only_text(std::string_view text);

  // A requested item failed (an extraction, an output file, a component) and the run went on:
  // the run still ends normally, but with an exit code of its own.
  void note_failed_item() { item_failed_ = true; }
  bool any_item_failed() const { return item_failed_; }

  // Opens the log; args are all process arguments, argument 0 included.
  void open_log(const std::string& name, const std::vector<std::string>& args);
  bool log_is_open() const { return log_.is_open(); }
  Output& log_channel() { return log_; }
  const std::string& log_file_name() const { return log_name_; }
  void close_log();

  // What a scripted console printed to standard output, or to standard error, so far (empty
  // for the real one).
  std::string printed() const;
  std::string printed_to_stderr() const;
  Output& standard_output() { return out_; }

 private:
  Output out_ = Output::standard_output();
  Output err_ = Output::standard_error();
  Output log_;
  std::string log_name_;
  bool item_failed_ = false;
  std::optional<std::deque<std::string>> answers_;
};

// Runs f and returns its result. When it fails, prints fmt through log_and_print with args and
// then the failure's text (fmt's last %s), and passes the failure on.
template <class F, class... Args>
decltype(auto) report_and_pass_on(Console& console, F&& f, const char* fmt, const Args&... args) {
  try {
    return f();
  } catch (const std::exception& e) {
    console.log_and_print(fmt, args..., failure_text(e).c_str());
    throw;
  }
}

}  // namespace kavix::frame
