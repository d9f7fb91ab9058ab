/*
 * Corrects each frame's F0 with two RefineAtHarmonics calls, the second starting from the first
 * one's result.
 */
#include "world/stonemask.h"

#include <cmath>

#include "world/common.h"
#include "world/refine.h"

namespace tv::world {

std::vector<double> StoneMask(std::span<const double> x, int fs, std::span<const double> f0_hz) {
  std::vector<double> out(f0_hz.begin(), f0_hz.end());
  for (std::size_t i = 0; i < out.size(); ++i) {
    double f0 = f0_hz[i];
    if (f0 <= 40 || f0 > fs / 12.0) {
      out[i] = 0;
      continue;
    }
    long centre = std::lround(static_cast<double>(i) * kFramePeriodMs / 1000.0 * fs);
    double first = RefineAtHarmonics(x, fs, centre, f0, 2).f0_hz;
    // out already holds the input, so a failed pass keeps it.
    if (first <= 0 || first > 2 * f0) continue;
    double second = RefineAtHarmonics(x, fs, centre, first, 6).f0_hz;
    // A 200 Hz input accepts only 160 to 240 Hz.
    if (second > 0 && std::abs(second - f0) <= 0.2 * f0) out[i] = second;
  }
  return out;
}

}  // namespace tv::world
