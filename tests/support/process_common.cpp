// What both process runners share.
#include <chrono>
#include <thread>

#include "process.h"

namespace kavix::testing {

bool Running::wait_for_output(const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    if (output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace kavix::testing
