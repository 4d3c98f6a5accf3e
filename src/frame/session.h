// What every part of one run prints through and times itself with.
#pragma once
#include "frame/console.h"
#include "frame/stats.h"

namespace kavix::util {

struct Session {
  Console console;
  stats::Timings timings;
};

}  // namespace kavix::util
