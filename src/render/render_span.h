// How long a render may be, and times to sample indexes. Every render buffer holds the song
// plus a 0.6 s tail, but never more than an hour: a project with absurd note times must not
// exhaust memory. Times become indexes only through samplesAt, which saturates instead of
// overflowing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tv {

inline constexpr double kRenderRate = 44100;
inline constexpr double kMaxRenderSec = 3600;

// int(sec × 44100), truncated toward zero, with sec limited to ±2 hours (NaN counts as 0).
inline long samplesAt(double sec) {
  if (!(sec == sec)) return 0;
  return static_cast<long>(std::clamp(sec, -2 * kMaxRenderSec, 2 * kMaxRenderSec) * kRenderRate);
}

// Samples of the buffer for a song of durationSec: int(44100 × (durationSec + 0.6)), at most
// an hour's worth.
inline size_t renderBufferSamples(double durationSec) {
  return static_cast<size_t>(
      std::clamp(samplesAt(durationSec + 0.6), 0L, samplesAt(kMaxRenderSec)));
}

}  // namespace tv
