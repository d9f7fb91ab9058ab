// Whether two folder names lead to the same place, or a folder holds a bank already, so a bank
// tool never writes its output over a bank.
#pragma once

#include <string>

namespace tv {

// True when a and b are one folder on disk: the same file when both exist, else the same
// resolved location (links followed as far as the path exists).
bool samePath(const std::string& a, const std::string& b);

// True when dir already holds a bank's own files (oto.ini, OTO.INI or character.txt, links
// included), which a tool writing a new bank there would replace.
bool holdsBankFiles(const std::string& dir);

}  // namespace tv
