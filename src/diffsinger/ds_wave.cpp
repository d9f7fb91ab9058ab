#include "diffsinger/ds_wave.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tv {

// Non-negative floats order like their bit patterns, with NaNs above infinity: comparing the
// patterns as integers lets the compiler vectorise the loop, which float comparisons with
// NaN semantics prevent. A song is millions of samples, so this pass shows in the profile.
float peakAbs(std::span<const float> x) {
  constexpr int32_t kInfinity = 0x7f800000;
  int32_t peak = 0;
  for (float v : x) {
    const int32_t magnitude = std::bit_cast<int32_t>(v) & 0x7fffffff;
    peak = std::max(peak, magnitude > kInfinity ? 0 : magnitude);
  }
  return std::bit_cast<float>(peak);
}

// A block is scaled right after it is converted, while it is still in cache: a second pass
// over a song's worth of doubles would cost about as much as the conversion itself.
std::vector<double> normalisedSamples(std::span<const float> x) {
  const float peak = peakAbs(x);
  const double gain = peak > 0 ? 0.9 / static_cast<double>(peak) : 1.0;
  std::vector<double> out;
  out.reserve(x.size());
  constexpr size_t kBlock = 8192;
  for (size_t start = 0; start < x.size(); start += kBlock) {
    const auto part = x.subspan(start, std::min(kBlock, x.size() - start));
    out.insert(out.end(), part.begin(), part.end());
    for (auto it = out.end() - static_cast<std::ptrdiff_t>(part.size()); it != out.end(); ++it)
      *it *= gain;
  }
  return out;
}

}  // namespace tv
