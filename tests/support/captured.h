// What code under test prints on standard output, for tests that check its messages.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frame/failure.h"
#include "frame/session.h"

namespace kavix::fixture {

// A session for code under test: its console prints into memory and reads `answers`.
inline frame::Console test_console(std::vector<std::string> answers = {}) {
  return frame::Console::scripted(std::move(answers));
}

// What f printed through the session's console; a failure of f passes on.
template <class F>
std::string printed(frame::Session& session, F&& f) {
  const size_t before = session.console.printed().size();
  f();
  return session.console.printed().substr(before);
}

// What f printed through the session's console before it failed; a test failure when it does not fail.
template <class F>
std::string printed_failing(frame::Session& session, F&& f) {
  const size_t before = session.console.printed().size();
  bool failed = false;
  try {
    f();
  } catch (const Failure&) {
    failed = true;
  }
  std::string out = session.console.printed().substr(before);
  EXPECT_TRUE(failed) << out;
  return out;
}

}  // namespace kavix::fixture
