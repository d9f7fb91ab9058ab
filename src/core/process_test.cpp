/*
 * Runs small real programs such as sh and printf, so it needs a Unix-like system with these in
 * PATH. The tests cover what reaches the child, what comes back, and whether the caller waits.
 */
#include "core/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace tv {
namespace {

TEST(ProcessTest, CapturesOutputErrorAndExitStatus) {
  Result<ProcessResult> r =
      RunProcess({"sh", "-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exitCode, 3);
  EXPECT_FALSE(r->Succeeded());
}

TEST(ProcessTest, ArgumentsReachTheProgramVerbatim) {
  // Shell syntax in an argument stays text: nothing expands or runs.
  std::string tricky = "a b; echo injected $(id) 'q' \"d\" *";
  // printf reuses its format for each remaining argument, so the empty string yields a second "|"
  // and shows that empty arguments are passed on too.
  Result<ProcessResult> r = RunProcess({"printf", "%s|", tricky, ""});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Succeeded());
  EXPECT_EQ(r->out, tricky + "||");
}

TEST(ProcessTest, RunsInTheGivenFolderAndReadsNoInput) {
  test::TempDir dir;
  // cat returns at once only because standard input is /dev/null; with an inherited terminal it
  // would wait for typing.
  Result<ProcessResult> r = RunProcess({"sh", "-c", "pwd; cat"}, ProcessOptions{dir.path(), {}});
  ASSERT_TRUE(r);
  // pwd may print the resolved path when the temporary folder lies behind a symbolic link.
  EXPECT_EQ(r->out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(ProcessTest, LargeOutputOnBothStreamsDoesNotStall) {
  // 300000 bytes exceed the usual 64 KiB pipe buffer on Linux. A reader that finished one stream
  // before starting the other would leave the child blocked on its second write.
  Result<ProcessResult> r = RunProcess(
      {"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), 300000u);
  EXPECT_EQ(r->err.size(), 300000u);
}

TEST(ProcessTest, AMissingProgramIsAnError) {
  EXPECT_FALSE(RunProcess({"tolvarine-no-such-program"}));
  EXPECT_FALSE(RunProcess({}));
  EXPECT_FALSE(StartProcess({"tolvarine-no-such-program"}));
}

TEST(ProcessTest, StartProcessDoesNotWait) {
  test::TempDir dir;
  std::string marker = dir / "done";
  auto t0 = std::chrono::steady_clock::now();
  // The argument after the script becomes $0, which carries the path without quoting it into the
  // script.
  ASSERT_TRUE(StartProcess({"sh", "-c", "sleep 0.2; touch \"$0\"", marker}));
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Polls for up to 10 s, so a slow machine does not fail the test and a lost child does not hang
  // it.
  while (!std::filesystem::exists(marker) &&
         std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace tv
