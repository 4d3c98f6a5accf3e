// Phase timings: a tree of labelled, accumulated processor times.
#pragma once
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/util.h"

namespace kavix::frame {

// One run's table of timings.
class Timings {
 public:
  Timings();
  Timings(const Timings&) = delete;
  Timings& operator=(const Timings&) = delete;
  void write_table(frame::Output& out, const std::string& heading);

 private:
  friend class Scope;
  struct Node {
    std::string label;
    double time = 0;
    std::vector<std::unique_ptr<Node>> children;  // most recently created first
  };
  Node root_{"TOTAL"};
  std::vector<Node*> stack_;  // innermost last
};

// Enters the child node `label` of the current node; leave() adds the elapsed time.
class Scope {
 public:
  Scope(Timings& t, const std::string& label);
  ~Scope();  // on unwinding: pops without adding time
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  void leave();

 private:
  Timings& timings_;
  Timings::Node* node_;
  double started_;
  bool done_ = false;
};

// Runs f under the timing label and returns (a copy of) its result.
template <class F>
auto time(Timings& t, const std::string& label, F&& f) -> std::remove_cvref_t<decltype(f())> {
  Scope scope(t, label);
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    scope.leave();
  } else {
    auto result = f();
    scope.leave();
    return result;
  }
}

}  // namespace kavix::frame
