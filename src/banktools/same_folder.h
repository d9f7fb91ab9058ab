// Whether two folder names lead to the same place, so a bank tool never writes its output over
// the bank it reads.
#pragma once

#include <string>

namespace tv {

// True when a and b are one folder on disk: the same file when both exist, else the same
// resolved location (links followed as far as the path exists).
bool samePath(const std::string& a, const std::string& b);

}  // namespace tv
