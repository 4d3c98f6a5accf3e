// The hook that open_for_writing runs first.
#include <utility>

#include "frame/util.h"

namespace kavix::util {

namespace {

std::function<void()>& before_write() {
  static std::function<void()> f;
  return f;
}

}  // namespace

void set_before_write(std::function<void()> f) { before_write() = std::move(f); }

void run_before_write() {
  if (before_write()) before_write()();
}

}  // namespace kavix::util
