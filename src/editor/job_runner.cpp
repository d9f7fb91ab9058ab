#include "editor/job_runner.h"

#include <new>
#include <stdexcept>
#include <thread>

#include "core/log.h"
#include "core/running_count.h"

namespace tv::editor {

namespace {

// Never destroyed: a job may still finish while the process runs its exit handlers.
RunningCount& jobCount() {
  static RunningCount* count = new RunningCount;
  return *count;
}

}  // namespace

void startJob(std::function<void()> work, std::function<void()> onOutOfMemory) {
  RunningCount& c = jobCount();
  c.Enter();
  std::thread([work = std::move(work), onOutOfMemory = std::move(onOutOfMemory), &c] {
    // An exception leaving the thread would end the whole editor.
    bool outOfMemory = false;
    try {
      work();
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (const std::length_error&) {
      outOfMemory = true;
    }
    if (outOfMemory) {
      Log("内存不足");
      if (onOutOfMemory) onOutOfMemory();
    }
    c.Leave();
  }).detach();
}

bool waitForJobs(std::chrono::milliseconds limit) {
  return jobCount().WaitIdle(limit);
}

}  // namespace tv::editor
