// What every part of one run prints through and times itself with.
#pragma once
#include "frame/console.h"
#include "frame/stats.h"

namespace kavix::frame {

struct Session {
  Console console;
  frame::Timings timings;
};

}  // namespace kavix::frame
