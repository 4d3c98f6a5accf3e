// What code under test prints on standard output, for tests that check its messages.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "frame/failure.h"

namespace kavix::fixture {

// What f printed; a failure of f passes on once the capture has ended.
template <class F>
std::string printed(F&& f) {
  ::testing::internal::CaptureStdout();
  try {
    f();
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  return ::testing::internal::GetCapturedStdout();
}

// What f printed before it failed; a test failure when it does not fail.
template <class F>
std::string printed_failing(F&& f) {
  ::testing::internal::CaptureStdout();
  bool failed = false;
  try {
    f();
  } catch (const Failure&) {
    failed = true;
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(failed) << out;
  return out;
}

}  // namespace kavix::fixture
