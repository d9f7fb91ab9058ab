/*
 * Ends an over-long sample near a quiet point and ramps its tail down so it does not stop
 * abruptly.
 */
#include "render/sample_cut.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv {

namespace {

constexpr double kRate = 44100;

}  // namespace

std::size_t notePart(std::span<const double> smp, double noteSec) {
  const double limit = 1.4 * noteSec;
  if (static_cast<double>(smp.size()) / kRate <= limit) return smp.size();
  const long keep = static_cast<long>(limit * kRate);
  // The 512 floor also keeps the search start below, keep - 220, above zero.
  if (keep <= 512 || keep >= static_cast<long>(smp.size())) return smp.size();
  long cut = keep - 220;
  for (long i = keep - 220; i < keep; ++i) {
    // Strict comparison, so the earliest of equally quiet samples wins.
    if (std::abs(smp[i]) < std::abs(smp[cut])) cut = i;
  }
  return static_cast<std::size_t>(cut);
}

std::size_t cutFadeSamples(std::size_t used) { return std::min<std::size_t>(used / 4, 441); }

void fadeOutTail(std::span<double> x, std::size_t fade) {
  fade = std::min(fade, x.size());
  for (std::size_t j = 0; j < fade; ++j) {
    // j = 0 is the last sample, where the gain is exactly 0.
    x[x.size() - 1 - j] *=
        0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(j) / static_cast<double>(fade));
  }
}

}  // namespace tv
