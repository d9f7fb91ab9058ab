// A background job that runs out of memory ends quietly instead of taking the editor down, and
// a job the editor waits for still delivers its failure.
#include "editor/job_runner.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "core/bounded_queue.h"

namespace tv::editor {
namespace {

TEST(JobRunner, OutOfMemoryEndsTheJobAndPostsItsFailure) {
  struct Case {
    const char* name;
    std::function<void()> work;
  };
  const std::vector<Case> cases = {
      {"bad_alloc", [] { throw std::bad_alloc(); }},
      // A vector asked for more elements than it can ever hold.
      {"length_error", [] { std::vector<double> huge(SIZE_MAX / 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto results = std::make_shared<BoundedQueue<std::string>>(1);
    testing::internal::CaptureStderr();
    startJob(c.work, [results] { results->Push("failed"); });
    // A job without a failure result just ends.
    startJob(c.work);
    ASSERT_TRUE(waitForJobs(std::chrono::seconds(60)));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(results->TryPop(), std::optional<std::string>("failed"));
    size_t lines = 0;
    for (size_t at = log.find("内存不足"); at != std::string::npos; at = log.find("内存不足", at + 1))
      ++lines;
    EXPECT_EQ(lines, 2u) << log;
  }
}

TEST(JobRunner, AJobThatSucceedsPostsNoFailure) {
  auto results = std::make_shared<BoundedQueue<std::string>>(2);
  startJob([results] { results->Push("done"); }, [results] { results->Push("failed"); });
  ASSERT_TRUE(waitForJobs(std::chrono::seconds(60)));
  EXPECT_EQ(results->TryPop(), std::optional<std::string>("done"));
  EXPECT_FALSE(results->TryPop());
}

}  // namespace
}  // namespace tv::editor
