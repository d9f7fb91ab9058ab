// One note of a voice bank through the vocoder: analyse the sample, stretch it to the note's
// length and sing it along the note's pitch curve. worldtool and the in-process engine share
// it, so both give the same samples for the same inputs.
#pragma once

#include <span>
#include <vector>

#include "core/error.h"
#include "render/curve_point.h"
#include "world/analysis.h"

namespace tv::world {

// Checks the numbers a caller passes (target pitch and length, sample rate).
Status CheckNoteRequest(int fs, double target_hz, double target_sec);

// Synthesis from an existing analysis (the cached path).
Result<std::vector<double>> RenderNote(const Analysis& analysis, double target_hz,
                                       double target_sec, std::span<const CurvePoint> curve);

// Analysis + synthesis of x at fs.
Result<std::vector<double>> RenderNote(std::span<const double> x, int fs, double target_hz,
                                       double target_sec, std::span<const CurvePoint> curve,
                                       bool fast);

}  // namespace tv::world
