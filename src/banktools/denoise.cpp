/*
 * Splits the signal into overlapping windowed frames, turns down the bins that do not rise above
 * an estimated noise level, and adds the frames back together. Denoise first measures the frames,
 * since noiseFloor needs their magnitudes before a gain can be computed. A second pass applies the
 * gains to the stored magnitudes and phases and goes back through ifft.
 */
#include "banktools/denoise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/dsp.h"

namespace tv {

namespace {

constexpr std::size_t kFrame = 2048;
constexpr std::size_t kHop = 512;
// A real signal's spectrum mirrors itself, so the bins from 0 to half the frame, both included,
// describe it fully.
constexpr std::size_t kBins = kFrame / 2 + 1;

}  // namespace

void ifft(std::span<double> re, std::span<double> im) {
  for (double& v : im) v = -v;
  FFT(re, im);
  const double n = static_cast<double>(re.size());
  for (std::size_t i = 0; i < re.size(); ++i) {
    re[i] /= n;
    im[i] = -im[i] / n;
  }
}

std::vector<double> noiseFloor(const std::vector<std::vector<double>>& mags, int bins, int pct) {
  std::vector<double> out(static_cast<std::size_t>(std::max(bins, 0)), 0.0);
  const std::size_t frames = mags.size();
  if (frames == 0) return out;
  // With 83 frames and pct 20 this is 1660 / 100 = 16; the min keeps pct 100 inside the column.
  std::size_t index = std::min(frames - 1, static_cast<std::size_t>(pct) * frames / 100);
  std::vector<double> column(frames);
  for (std::size_t k = 0; k < out.size(); ++k) {
    for (std::size_t f = 0; f < frames; ++f) column[f] = mags[f][k];
    std::sort(column.begin(), column.end());
    out[k] = column[index];
  }
  return out;
}

std::vector<double> Denoise(std::span<const double> x, int /*sr*/, double strength, double floor) {
  // The negated test also turns away NaN.
  if (x.size() < kFrame || !(strength > 0)) return std::vector<double>(x.begin(), x.end());
  floor = std::clamp(floor, 0.02, 0.5);
  std::vector<double> window(kFrame);
  for (std::size_t i = 0; i < kFrame; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / 2047);
  }
  const std::size_t frames = (x.size() - kFrame) / kHop + 1;
  std::vector<std::vector<double>> mags(frames, std::vector<double>(kBins));
  std::vector<std::vector<double>> unit_re(frames, std::vector<double>(kBins));
  std::vector<std::vector<double>> unit_im(frames, std::vector<double>(kBins));
  std::vector<double> re(kFrame), im(kFrame);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t i = 0; i < kFrame; ++i) {
      re[i] = x[f * kHop + i] * window[i];
      im[i] = 0;
    }
    FFT(re, im);
    for (std::size_t k = 0; k < kBins; ++k) {
      double mag = std::hypot(re[k], im[k]);
      mags[f][k] = mag;
      // Near-silent bins keep a zero direction, which avoids a division by zero and leaves them
      // silent.
      if (mag > 1e-12) {
        unit_re[f][k] = re[k] / mag;
        unit_im[f][k] = im[k] / mag;
      }
    }
  }
  const auto noise = noiseFloor(mags, static_cast<int>(kBins), 20);
  const double scale = std::min(strength, 3.0);
  std::vector<double> out(x.size(), 0.0), weight(x.size(), 0.0);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t k = 0; k < kBins; ++k) {
      double n = noise[k] * scale;
      double mag = mags[f][k];
      // A magnitude twice the noise gives 4 - 1 = 3 and a gain of 0.75; one equal to it gives 0,
      // so the floor applies. With no noise, 999 leaves the gain near 1.
      double snr = n > 1e-12 ? mag * mag / (n * n) - 1 : 999;
      snr = std::max(snr, 0.0);
      double g = std::max(snr / (1 + snr), floor);
      re[k] = unit_re[f][k] * g * mag;
      im[k] = unit_im[f][k] * g * mag;
    }
    // Rebuilds the upper half as the conjugate mirror so the inverse is real. Bins 0 and 1024 have
    // no partner. This also overwrites what the previous frame left there.
    for (std::size_t k = 1; k < kBins - 1; ++k) {
      re[kFrame - k] = re[k];
      im[kFrame - k] = -im[k];
    }
    ifft(re, im);
    for (std::size_t i = 0; i < kFrame; ++i) {
      out[f * kHop + i] += re[i] * window[i];
      // The window is applied twice, before and after the transform, so the sum is divided by the
      // squared windows. Where that is almost zero, as at the very first sample, the output stays
      // 0.
      weight[f * kHop + i] += window[i] * window[i];
    }
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (weight[i] > 1e-6) out[i] /= weight[i];
  }
  return out;
}

}  // namespace tv
