// Reading whole files, with operating-system errors worded the way the log shows them:
// "open songs/a.ust: no such file or directory".
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace tv {

// "OP PATH: reason" for the errno value err (reason as strerror, first letter lower-case).
Error SystemError(std::string_view op, std::string_view path, int err);

// The file's bytes.
Result<std::string> ReadFileBytes(const std::string& path);

}  // namespace tv
