// How far a long piece of work has come, counted in the work's own units (notes, files,
// windows). The workers count; whoever shows it (the editor's status line, a terminal bar)
// reads it whenever it likes, from any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace tv {

struct WorkProgress {
  std::atomic<size_t> done{0};
  std::atomic<size_t> total{0};  // 0 until the work knows how much there is

  void start(size_t units) {
    done.store(0);
    total.store(units);
  }
  void advance(size_t units = 1) { done.fetch_add(units); }
  // done ÷ total, 0…1; 0 while the total is unknown.
  double fraction() const {
    const size_t all = total.load();
    return all == 0 ? 0 : std::min(1.0, static_cast<double>(done.load()) / static_cast<double>(all));
  }
};

// Counts on p when there is one: work that may be shown calls this instead of testing the
// pointer at every step.
inline void advance(WorkProgress* p, size_t units = 1) {
  if (p) p->advance(units);
}
inline void startProgress(WorkProgress* p, size_t units) {
  if (p) p->start(units);
}

// Counts one unit on p (when there is one) as it goes out of scope: a loop's step is counted
// however it ends, a `continue` included.
class ProgressStep {
 public:
  explicit ProgressStep(WorkProgress* p) : p_(p) {}
  ~ProgressStep() { advance(p_); }
  ProgressStep(const ProgressStep&) = delete;
  ProgressStep& operator=(const ProgressStep&) = delete;

 private:
  WorkProgress* p_;
};

}  // namespace tv
