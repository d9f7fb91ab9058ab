#include "editor/job_runner.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "core/log.h"

namespace tv::editor {

namespace {

struct JobCount {
  std::mutex mu;
  std::condition_variable idle;
  int running = 0;
};

// Never destroyed: a job may still finish while the process runs its exit handlers.
JobCount& jobCount() {
  static JobCount* count = new JobCount;
  return *count;
}

}  // namespace

void startJob(std::function<void()> work, std::function<void()> onOutOfMemory) {
  JobCount& c = jobCount();
  {
    std::lock_guard lock(c.mu);
    ++c.running;
  }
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
    std::lock_guard lock(c.mu);
    --c.running;
    c.idle.notify_all();
  }).detach();
}

bool waitForJobs(std::chrono::milliseconds limit) {
  JobCount& c = jobCount();
  std::unique_lock lock(c.mu);
  return c.idle.wait_for(lock, limit, [&] { return c.running == 0; });
}

}  // namespace tv::editor
