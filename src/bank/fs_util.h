// Path helpers for bank folders: the absolute form and the base name of a path as the user
// typed it.
#pragma once

#include <string>
#include <string_view>

namespace tv {

// The absolute, cleaned form of p (no "." or ".." elements, no trailing slash), or p itself
// when the working folder cannot be read.
std::string mustAbs(const std::string& p);

// Last element of a file name as written in a bank file, where either slash separates.
std::string_view fileBaseName(std::string_view name);

// Last element of p, trailing slashes ignored ("a/b/" → "b"; "" → ".").
std::string pathBase(std::string_view p);

}  // namespace tv
