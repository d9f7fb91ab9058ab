// The progress bar a long command-line tool shows under its log while standard error is a
// terminal. It reads the work's WorkProgress ten times a second on a thread of its own, so
// the work may count on any thread. Anywhere else (a pipe, a file, a dumb terminal) it shows
// nothing and the log reads as it always did.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/work_progress.h"

namespace tv::cli {

class TerminalProgress {
 public:
  // unit names what is counted ("个音符").
  TerminalProgress(const WorkProgress& progress, std::string unit);
  ~TerminalProgress();  // takes the bar away
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

 private:
  void run();

  const WorkProgress& progress_;
  const std::string unit_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread drawer_;
};

// The bar's text after `seconds`: "[████░░░░]  42%  84/200 个音符  已用 0:12  剩余 0:16"; while
// the total is unknown, "准备中  已用 0:03".
std::string progressBarText(size_t done, size_t total, std::string_view unit, double seconds);

// Whether standard error is a terminal that can redraw a line in place.
bool stderrIsTerminal();

// work(WorkProgress*) run under a bar counting unit; its result is returned after the bar has
// gone, so the tool's closing lines stand alone.
template <typename Work>
auto withProgressBar(std::string unit, Work&& work) {
  WorkProgress progress;
  TerminalProgress bar(progress, std::move(unit));
  return work(&progress);
}

}  // namespace tv::cli
