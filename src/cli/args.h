// Optional positional arguments of the tools: a missing or unparsable value takes the default.
#pragma once

#include <cstdint>
#include <string>

#include "cli/dispatch.h"

namespace tv::cli {

// Args[i] as a number (Go's ParseFloat rules), else fallback.
double ArgNumber(Args args, size_t i, double fallback);
// Args[i] as a decimal integer (Go's Atoi rules), else fallback.
int64_t ArgInt(Args args, size_t i, int64_t fallback);
// Args[i] when present, else fallback.
std::string ArgString(Args args, size_t i, const std::string& fallback);

}  // namespace tv::cli
