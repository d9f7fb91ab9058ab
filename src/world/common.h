// Shared vocabulary of the vocoder: the frame grid, FFT sizes, windows, interpolation and
// the seeded noise every stage uses so that runs repeat exactly.
#pragma once

#include <cstddef>
#include <random>
#include <span>
#include <vector>

namespace tv::world {

inline constexpr double kFramePeriodMs = 5.0;
inline constexpr double kDefaultF0FloorHz = 71.0;
// High enough for soprano samples and whistle-free vibrato tests; Harvest stays robust.
inline constexpr double kDefaultF0CeilHz = 1100.0;

// Frames of the 5 ms grid covering len samples (frame 0 at sample 0).
std::size_t FrameCount(std::size_t len, int fs);
// The envelope FFT size used by analysis and synthesis for this floor.
std::size_t EnvelopeFftSize(int fs, double f0_floor_hz);
// 2^(1 + floor(log2(3·fs/floor + 1))): the FFT rule shared by CheapTrick and D4C.
std::size_t FftSizeForFloor(int fs, double floor_hz);

// Sample of x at index i, clamping to the ends (windows past the edges repeat the edge).
inline double ClampedAt(std::span<const double> x, long i) {
  if (i < 0) i = 0;
  if (i >= static_cast<long>(x.size())) i = static_cast<long>(x.size()) - 1;
  return x[static_cast<std::size_t>(i)];
}

// Windows of length len, symmetric, zero (or nearly) at both ends.
std::vector<double> NuttallWindow(std::size_t len);
std::vector<double> BlackmanWindow(std::size_t len);

// Linear interpolation of (xs, ys) at xi, xs increasing; outside the range the end
// segments extend linearly. Needs at least two points.
std::vector<double> InterpLinearExtrap(std::span<const double> xs, std::span<const double> ys,
                                       std::span<const double> xi);

// Deterministic Gaussian noise: the same seed gives the same stream on every run.
class Noise {
 public:
  explicit Noise(unsigned long long seed = 0x5eed) : rng_(seed) {}
  double Next() { return dist_(rng_); }

 private:
  std::mt19937_64 rng_;
  std::normal_distribution<double> dist_{0.0, 1.0};
};

// Cheap deterministic dither of zero mean and unit variance (uniform in ±√3): for the tiny
// safety noise the analysis adds, where the distribution does not matter but the cost does.
class Dither {
 public:
  explicit Dither(unsigned long long seed = 0x9E3779B97F4A7C15ULL) : state_(seed | 1) {}
  double Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    unsigned long long bits = (state_ * 0x2545F4914F6CDD1DULL) >> 11;  // 53 bits
    return (static_cast<double>(bits) * 0x1.0p-53 * 2 - 1) * 1.7320508075688772;
  }

 private:
  unsigned long long state_;
};

// Centred symmetric window values w[n + half] for n = −half..half of
// a + b·cos(πn/span) + c·cos(2πn/span), built by rotation (no cos per sample).
void RaisedCosineWindow(long half, double span, double a, double b, double c,
                        std::vector<double>& out);

}  // namespace tv::world
