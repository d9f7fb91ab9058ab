#include "cli/progress_bar.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

namespace tv::cli {

namespace {

constexpr int kBarCells = 24;

// "m:ss", or "h:mm:ss" from an hour on.
std::string clock(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

}  // namespace

std::string progressBarText(size_t done, size_t total, std::string_view unit, double seconds) {
  if (total == 0) return fmt::format("准备中  已用 {}", clock(seconds));
  done = std::min(done, total);
  const double fraction = static_cast<double>(done) / static_cast<double>(total);
  const int full = static_cast<int>(fraction * kBarCells);
  std::string bar = "[";
  for (int i = 0; i < kBarCells; ++i) bar += i < full ? "█" : "░";
  bar += "]";
  std::string text = fmt::format("{} {:3.0f}%  {}/{} {}  已用 {}", bar, std::floor(fraction * 100),
                                 done, total, unit, clock(seconds));
  // The rest is guessed from the pace so far, once there is a pace.
  if (done > 0 && done < total) {
    text += fmt::format("  剩余 {}", clock(seconds / fraction - seconds));
  }
  return text;
}

bool stderrIsTerminal() {
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return false;
  return ::isatty(STDERR_FILENO) == 1;
}

TerminalProgress::TerminalProgress(const WorkProgress& progress, std::string unit)
    : progress_(progress), unit_(std::move(unit)) {
  if (!stderrIsTerminal()) return;
  try {
    drawer_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread, no bar: the work itself goes on.
  }
}

TerminalProgress::~TerminalProgress() {
  if (!drawer_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  drawer_.join();
  SetStatusLine("");
}

// Drawn at once, ten times a second, and a last time when the work is done, so the bar ends
// on the full count before it goes.
void TerminalProgress::run() {
  const auto start = std::chrono::steady_clock::now();
  std::string shown;
  std::unique_lock lock(mu_);
  for (bool last = false;;) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string text = progressBarText(progress_.done.load(), progress_.total.load(), unit_, seconds);
    if (text != shown) {
      shown = std::move(text);
      SetStatusLine(shown);
    }
    if (last) return;
    last = wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
  }
}

}  // namespace tv::cli
