// MIDI pitch as a note name for log lines ("C4" for 60).
#pragma once

#include <cstdint>
#include <string>

namespace tv::cli {

std::string noteName(int64_t pitch);

}  // namespace tv::cli
