// The vocoder's float waveform turned into the pipeline's result: doubles with the peak at
// 0.9 of full scale.
#pragma once

#include <span>
#include <vector>

namespace tv {

// Largest absolute value; NaN samples are ignored, an infinite one is the peak.
float peakAbs(std::span<const float> x);

// x as doubles scaled so the peak is 0.9; unchanged when every sample is zero (or NaN).
std::vector<double> normalisedSamples(std::span<const float> x);

}  // namespace tv
