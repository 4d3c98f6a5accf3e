// Phase timings: a tree of labelled, accumulated processor times.
#pragma once
#include <string>
#include <type_traits>
#include <utility>

#include "frame/util.h"

namespace kavix::stats {

// Enters the child node `label` of the current node; leave() adds the elapsed time.
class Scope {
 public:
  explicit Scope(const std::string& label);
  ~Scope();  // on unwinding: pops without adding time
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  void leave();

 private:
  void* node_;
  double started_;
  bool done_ = false;
};

// Runs f under the timing label and returns (a copy of) its result.
template <class F>
auto time(const std::string& label, F&& f) -> std::remove_cvref_t<decltype(f())> {
  Scope scope(label);
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    scope.leave();
  } else {
    auto result = f();
    scope.leave();
    return result;
  }
}

void write_timing_table(util::Output& out, const std::string& heading);
// A fresh tree (tests).
void reset();

}  // namespace kavix::stats
