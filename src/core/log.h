// The one logger: every line goes to standard error prefixed with the local date and time
// ("2026/12/21 08:20:00 "). Fatal logs and exits with status 1; only the command-line tools
// call it, library code returns errors instead.
//
// A status line (a tool's progress bar on a terminal) may stand below the log: each log line
// is then written over it and the status line drawn again after it.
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

// Draws text as the status line, replacing the one shown; "" takes it away. Only for a
// terminal: the line is rewritten in place with a carriage return and an erase.
void SetStatusLine(std::string_view text);

}  // namespace tv
