/*
 * Supplies the frame grid, FFT sizes, windows and interpolation that the analysis stages build on.
 * Sizes and window lengths computed here have to agree between stages, since their arrays are
 * combined bin by bin.
 */
#include "world/common.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace tv::world {

std::size_t FrameCount(std::size_t len, int fs) {
  if (fs <= 0) return 0;
  // The extra one is the frame at sample 0: 44100 samples at 44100 Hz give 200 + 1 = 201 frames.
  return static_cast<std::size_t>(1000.0 * static_cast<double>(len) / fs / kFramePeriodMs) + 1;
}

std::size_t FftSizeForFloor(int fs, double floor_hz) {
  // At 44100 Hz and a 71 Hz floor, 3·fs/floor + 1 is about 1864, whose log2 floors to 10, giving
  // 2^11 = 2048.
  return std::size_t{1} << static_cast<int>(1 + std::floor(std::log2(3.0 * fs / floor_hz + 1)));
}

std::size_t EnvelopeFftSize(int fs, double f0_floor_hz) { return FftSizeForFloor(fs, f0_floor_hz); }

std::vector<double> NuttallWindow(std::size_t len) {
  std::vector<double> w(len);
  // A single sample would divide by len − 1 = 0 below.
  if (len == 1) {
    w[0] = 1;
    return w;
  }
  for (std::size_t i = 0; i < len; ++i) {
    double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(len - 1);
    w[i] = 0.355768 - 0.487396 * std::cos(t) + 0.144232 * std::cos(2 * t) -
           0.012604 * std::cos(3 * t);
  }
  return w;
}

std::vector<double> BlackmanWindow(std::size_t len) {
  std::vector<double> w(len);
  if (len == 1) {
    w[0] = 1;
    return w;
  }
  for (std::size_t i = 0; i < len; ++i) {
    double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(len - 1);
    w[i] = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2 * t);
  }
  return w;
}

void RaisedCosineWindow(long half, double span, double a, double b, double c,
                        std::vector<double>& out) {
  out.resize(static_cast<std::size_t>(2 * half + 1));
  const double step = std::numbers::pi / span;
  const std::complex<double> rotation(std::cos(step), std::sin(step));
  std::complex<double> e(1, 0);  // e^{jπn/span} for n = 0, 1, …
  for (long n = 0; n <= half; ++n) {
    double c1 = e.real();
    // cos 2θ = 2·cos²θ − 1, so the second harmonic needs no rotation of its own.
    double c2 = 2 * c1 * c1 - 1;
    double w = a + b * c1 + c * c2;
    out[static_cast<std::size_t>(half + n)] = w;
    out[static_cast<std::size_t>(half - n)] = w;
    e *= rotation;
    // Renormalise now and then so the rotation does not drift over long windows.
    if ((n & 255) == 255) e /= std::abs(e);
  }
}

std::vector<double> InterpLinearExtrap(std::span<const double> xs, std::span<const double> ys,
                                       std::span<const double> xi) {
  std::vector<double> out(xi.size());
  std::size_t n = xs.size();
  std::size_t seg = 0;
  for (std::size_t i = 0; i < xi.size(); ++i) {
    // The segment is kept from one query to the next, so ascending queries cost a single pass; it
    // can also step back for a smaller x. It stops at the first and last segments, whose slopes
    // then extend past the ends.
    double x = xi[i];
    while (seg + 2 < n && xs[seg + 1] < x) ++seg;
    while (seg > 0 && xs[seg] > x) --seg;
    double dx = xs[seg + 1] - xs[seg];
    // Two equal xs give a flat segment instead of a division by zero.
    double slope = dx != 0 ? (ys[seg + 1] - ys[seg]) / dx : 0;
    out[i] = ys[seg] + slope * (x - xs[seg]);
  }
  return out;
}

}  // namespace tv::world
