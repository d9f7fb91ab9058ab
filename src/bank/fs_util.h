// File-system helpers for bank folders: whole-file reads of their small text files and the
// base name of a path as the user typed it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tv {

// The file's bytes; errors read "open PATH: reason" like the system's own.
Result<std::string> readFileBytes(const std::filesystem::path& path);

// The absolute, cleaned form of p (no "." or ".." elements, no trailing slash), or p itself
// when the working folder cannot be read.
std::string mustAbs(const std::string& p);

// Last element of p, trailing slashes ignored ("a/b/" → "b"; "" → ".").
std::string pathBase(std::string_view p);

}  // namespace tv
