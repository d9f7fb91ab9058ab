/*
 * Turns a callback's test failures into the exit code of a child process, which the parent
 * requires to be 0.
 */
#include "support/fresh_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tv::test {

void InFreshProcess(const std::function<void()>& body) {
  // Saved so later death tests keep their style.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "")
      << "failed in its own process; its messages are in the output above";
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace tv::test
