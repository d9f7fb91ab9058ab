/*
 * Counts running work under one mutex; each Leave wakes waiters, and WaitIdle rechecks for zero
 * until its limit.
 */
#include "core/running_count.h"

namespace tv {

void RunningCount::Enter() {
  std::lock_guard lock(mu_);
  ++running_;
}

void RunningCount::Leave() {
  std::lock_guard lock(mu_);
  --running_;
  idle_.notify_all();
}

bool RunningCount::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, limit, [&] { return running_ == 0; });
}

}  // namespace tv
