// Reading whole files, with operating-system errors worded the way the log shows them:
// "open songs/a.ust: no such file or directory".
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace tv {

// "OP PATH: reason" for the errno value err (reason as strerror, first letter lower-case).
Error SystemError(std::string_view op, std::string_view path, int err);

// Go's filepath.Clean and filepath.Join: lexical, "." for nothing; Join skips empty parts and
// never lets an absolute second part replace the first.
std::string CleanPath(std::string_view path);
std::string JoinPath(std::string_view dir, std::string_view name);

// Creates dir and its missing parents (rwxr-xr-x before the umask), like mkdir -p.
Status MakeDirs(std::string_view dir);

// The file's bytes.
Result<std::string> ReadFileBytes(const std::string& path);

}  // namespace tv
