// A quick autocorrelation pitch guess for a short stretch of audio (a bank sample's base
// pitch, a voice-conversion key). Looks at no more than 4096 samples whatever the input.
#pragma once

#include <cstdint>
#include <span>

namespace tv {

// Fundamental frequency in Hz over the 60..1000 Hz lag range, or 0 when the signal is shorter
// than 2048 samples, silent, or shows no periodicity.
double EstimateF0(std::span<const double> x, int64_t sr);

}  // namespace tv
