// Where the analysis engines look for their model files, and how they word tensor shapes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv {

// $TOLVARINE_MODELS when set and not empty, else "models".
std::string analysisModelDir();

// True when path names something that exists and is not a folder.
bool isModelFile(const std::string& path);

// The environment variable's value, or "" when unset.
std::string envValue(const char* name);

// A tensor shape as the log prints a list: "[1 4 2 343980]".
std::string shapeText(const std::vector<int64_t>& shape);

}  // namespace tv
