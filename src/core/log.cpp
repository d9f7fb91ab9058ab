#include "core/log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tv {
namespace {

// Standard error with room for a status line under the log. Log lines and the status line
// are written under one lock, so a line never lands in the middle of the bar.
class stderrWithStatus : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void setStatus(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (closed_ || (status_.empty() && text.empty())) return;
    status_ = text;
    std::fputs("\r\033[K", stderr);
    std::fwrite(status_.data(), 1, status_.size(), stderr);
    std::fflush(stderr);
  }
  // Takes the status line away for good: the process is ending and its last line is due.
  void close() {
    setStatus("");
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (!status_.empty()) std::fputs("\r\033[K", stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fwrite(status_.data(), 1, status_.size(), stderr);
  }
  void flush_() override { std::fflush(stderr); }

 private:
  std::string status_;
  bool closed_ = false;
};

// Never destroyed: a progress bar's thread may still draw while the process exits.
const std::shared_ptr<stderrWithStatus>& sink() {
  static const auto* instance = new std::shared_ptr<stderrWithStatus>(
      std::make_shared<stderrWithStatus>());
  return *instance;
}

spdlog::logger& logger() {
  static spdlog::logger instance = [] {
    spdlog::logger l("tolvarine", sink());
    l.set_pattern("%Y/%m/%d %H:%M:%S %v");
    l.flush_on(spdlog::level::info);
    return l;
  }();
  return instance;
}

}  // namespace

void LogLine(std::string_view text) { logger().info("{}", text); }

void FatalLine(std::string_view text) {
  sink()->close();
  LogLine(text);
  std::exit(1);
}

void SetStatusLine(std::string_view text) { sink()->setStatus(text); }

}  // namespace tv
