#include "core/log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

namespace tv {
namespace {

spdlog::logger& logger() {
  static spdlog::logger instance = [] {
    spdlog::logger l("tolvarine", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    l.set_pattern("%Y/%m/%d %H:%M:%S %v");
    l.flush_on(spdlog::level::info);
    return l;
  }();
  return instance;
}

}  // namespace

void LogLine(std::string_view text) { logger().info("{}", text); }

void FatalLine(std::string_view text) {
  LogLine(text);
  std::exit(1);
}

}  // namespace tv
