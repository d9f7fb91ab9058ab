// The pitch-curve file the tool bridge hands to worldtool: one "T Semi" pair per line
// (seconds from the start of the produced audio, semitones from the target pitch).
#pragma once

#include <string_view>
#include <vector>

#include "core/error.h"
#include "world/curve_point.h"

namespace tv::world {

// Blank lines are skipped; anything else that is not two finite numbers is an error.
Result<std::vector<CurvePoint>> ParseCurveFile(std::string_view text);

}  // namespace tv::world
