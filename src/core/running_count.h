// A count of detached threads still running, which tests, benchmarks and shutdown can wait
// to reach zero.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tv {

class RunningCount {
 public:
  void Enter();
  void Leave();
  // True when none is running within limit.
  bool WaitIdle(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace tv
