#include "world/spectral_smoothing.h"

#include <algorithm>
#include <cmath>

namespace tv::world {

namespace {

// Linear interpolation of v at the fractional index u (clamped to the ends).
double At(const std::vector<double>& v, double u) {
  if (u <= 0) return v.front();
  double last = static_cast<double>(v.size() - 1);
  if (u >= last) return v.back();
  auto i = static_cast<std::size_t>(u);
  double frac = u - static_cast<double>(i);
  return v[i] + (v[i + 1] - v[i]) * frac;
}

}  // namespace

void AddLowFrequencyMirror(std::vector<double>& power, double fs, double f0_hz) {
  const double bins = static_cast<double>(power.size() - 1);  // N/2
  const double bin_hz = fs / (2 * bins);
  // Only bins below F0 change, and they read bins up to F0: copy just those.
  thread_local std::vector<double> original;
  std::size_t reach = std::min(power.size(), static_cast<std::size_t>(f0_hz / bin_hz) + 2);
  original.assign(power.begin(), power.begin() + static_cast<long>(reach));
  for (std::size_t k = 0; k < power.size(); ++k) {
    double f = static_cast<double>(k) * bin_hz;
    if (f >= f0_hz) break;
    power[k] += At(original, (f0_hz - f) / bin_hz);
  }
}

void BoxcarSmooth(std::vector<double>& power, double fs, double width_hz) {
  const std::size_t bins = power.size();  // N/2 + 1
  if (bins < 2) return;
  const double bin_hz = fs / (2.0 * static_cast<double>(bins - 1));
  const double half_bins = width_hz / 2 / bin_hz;
  if (!(half_bins > 0)) return;
  const std::size_t margin = static_cast<std::size_t>(std::ceil(half_bins)) + 2;
  // Extended spectrum: reflections about bin 0 and bin N/2 on either side.
  const std::size_t ext_len = bins + 2 * margin;
  thread_local std::vector<double> cumulative;
  cumulative.assign(ext_len + 1, 0.0);
  const long last = static_cast<long>(bins) - 1;
  // cumulative[i] = Σ of extended bins before i; bin i covers [i − 0.5, i + 0.5).
  for (std::size_t i = 0; i < ext_len; ++i) {
    long j = static_cast<long>(i) - static_cast<long>(margin);
    while (j < 0 || j > last) j = j < 0 ? -j : 2 * last - j;
    cumulative[i + 1] = cumulative[i] + power[static_cast<std::size_t>(j)];
  }
  // Bin k's box spans cumulative indices k + margin + 0.5 ± half_bins: the same fractional
  // offsets for every k.
  const double hi_pos = static_cast<double>(margin) + 0.5 + half_bins;
  const double lo_pos = static_cast<double>(margin) + 0.5 - half_bins;
  const auto hi_i = static_cast<std::size_t>(hi_pos);
  const auto lo_i = static_cast<std::size_t>(lo_pos);
  const double hi_f = hi_pos - static_cast<double>(hi_i), lo_f = lo_pos - static_cast<double>(lo_i);
  const double scale = 1 / (2 * half_bins);
  const double* c = cumulative.data();
  for (std::size_t k = 0; k < bins; ++k) {
    double hi = c[hi_i + k] + (c[hi_i + k + 1] - c[hi_i + k]) * hi_f;
    double lo = c[lo_i + k] + (c[lo_i + k + 1] - c[lo_i + k]) * lo_f;
    power[k] = (hi - lo) * scale;
  }
}

}  // namespace tv::world
