// The one logger: every line goes to standard error prefixed with the local date and time
// ("2026/12/21 08:20:00 "). Fatal logs and exits with status 1; only the command-line tools
// call it, library code returns errors instead.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace tv {

void LogLine(std::string_view text);

template <typename... Args>
void Log(fmt::format_string<Args...> format, Args&&... args) {
  LogLine(fmt::format(format, std::forward<Args>(args)...));
}

[[noreturn]] void FatalLine(std::string_view text);

template <typename... Args>
[[noreturn]] void Fatal(fmt::format_string<Args...> format, Args&&... args) {
  FatalLine(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tv
