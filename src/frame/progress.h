// A progress line for long work: shown on standard error while it is a terminal (never in a
// pipe or a file), and taken off again before anything else is printed there, so that prompts
// and messages never share its line.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kavix::frame {

// One piece of long work, shown as "WHAT: N of TOTAL: ITEM" while it lasts and cleared when it
// ends. Work of fewer than two steps shows nothing. A piece of work started inside another
// takes the line over until it ends.
class Line {
 public:
  Line(std::string what, size_t total);
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  // Step n (counted from 1) of the total is under way.
  void step(size_t n, std::string_view item);

 private:
  std::string what_;
  size_t total_;
  Line* outer_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Takes the line off the terminal, when one is shown. Every write to standard output or
// standard error through frame::Output calls it first.
void clear();

}  // namespace kavix::frame
