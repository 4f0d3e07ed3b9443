// The SDK starts once per process, so each scenario of its start and release
// runs in a fresh child process (gtest's re-executing death-test style). The
// child's failures are written to its stderr, which the parent shows when the
// child does not exit with 0.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace qrv_test {

inline void childScenario(const std::function<void()>& scenario) {
  ::dup2(2, 1);
  scenario();
  std::fflush(nullptr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

inline void runIsolated(const std::function<void()>& scenario) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(childScenario(scenario), ::testing::ExitedWithCode(0), "");
}

}  // namespace qrv_test
