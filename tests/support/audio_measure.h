// Measurements the render tests make on real output: the pitch of a stretch of audio, the
// share of its power in a few frequency bands, the left channel of rendered PCM, where a
// note starts.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <kissfft/kissfft.hh>
#include <numbers>
#include <span>
#include <vector>

#include "audio/f0.h"

namespace tv::test {

// Rendered audio (16-bit stereo PCM) back to mono samples from its left channel.
inline std::vector<double> LeftChannel(std::span<const uint8_t> pcm) {
  std::vector<double> x(pcm.size() / 4);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<int16_t>(pcm[4 * i] | pcm[4 * i + 1] << 8) / 32768.0;
  }
  return x;
}

// Median pitch (Hz, 0 when nothing is voiced) over the middle half of [from_sec, to_sec),
// from 4096-sample windows every 20 ms.
inline double MedianF0(std::span<const double> x, double from_sec, double to_sec, int sr = 44100) {
  std::vector<double> f0s;
  const double len = to_sec - from_sec;
  const double window_sec = 4096.0 / sr;
  for (double t = from_sec + len / 4; t + window_sec <= to_sec - len / 4 + 1e-9; t += 0.02) {
    const size_t at = static_cast<size_t>(t * sr);
    if (at + 4096 > x.size()) break;
    double f = EstimateF0(x.subspan(at, 4096), sr);
    if (f > 0) f0s.push_back(f);
  }
  if (f0s.empty()) return 0;
  std::sort(f0s.begin(), f0s.end());
  return f0s[f0s.size() / 2];
}

inline double Cents(double f, double ref_hz) { return 1200 * std::log2(f / ref_hz); }

// Shares of the power between 100 and 4000 Hz in three bands, and the strongest frequency
// above 600 Hz; a vowel's formants show as where its power sits.
struct Bands {
  double low = 0, mid = 0, high = 0;  // 150–600, 600–1500, 1800–3600 Hz
  double upperPeak_hz = 0;
};
inline Bands BandShares(std::span<const double> x, int sr = 44100) {
  const size_t n = 32768;
  std::vector<std::complex<double>> in(n), out(n);
  const size_t len = std::min(x.size(), n);
  for (size_t i = 0; i < len; ++i) {
    in[i] = (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / len)) * x[i];
  }
  kissfft<double>(n, false).transform(in.data(), out.data());
  Bands b;
  double total = 0, upperMax = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    const double f = k * static_cast<double>(sr) / n;
    if (f < 100 || f >= 4000) continue;
    const double p = std::norm(out[k]);
    total += p;
    if (f >= 600 && p > upperMax) {
      upperMax = p;
      b.upperPeak_hz = f;
    }
    if (f >= 150 && f < 600) b.low += p;
    if (f >= 600 && f < 1500) b.mid += p;
    if (f >= 1800 && f < 3600) b.high += p;
  }
  if (total > 0) {
    b.low /= total;
    b.mid /= total;
    b.high /= total;
  }
  return b;
}

// Where a tone changes from hz_before to hz_after: the first upward zero crossing (around
// the mean) after from_sec that starts two periods nearer the new pitch; −1 when none does.
inline double PitchChangeSec(std::span<const double> x, double hz_before, double hz_after,
                             double from_sec, int sr = 44100) {
  double mean = 0;
  for (double v : x) mean += v / static_cast<double>(x.size());
  std::vector<size_t> ups;
  for (size_t i = static_cast<size_t>(std::max(0.0, from_sec) * sr) + 1; i < x.size(); ++i) {
    if (x[i - 1] - mean < 0 && x[i] - mean >= 0) ups.push_back(i);
  }
  for (size_t k = 0; k + 2 < ups.size(); ++k) {
    const double hz = 2.0 * sr / static_cast<double>(ups[k + 2] - ups[k]);
    if (std::abs(hz - hz_after) < std::abs(hz - hz_before)) {
      return static_cast<double>(ups[k]) / sr;
    }
  }
  return -1;
}

// The first sample after from_sec whose magnitude reaches threshold, in seconds; −1 if none.
inline double OnsetSec(std::span<const double> x, double from_sec, double threshold = 0.02,
                       int sr = 44100) {
  for (size_t i = static_cast<size_t>(std::max(0.0, from_sec) * sr); i < x.size(); ++i) {
    if (std::abs(x[i]) >= threshold) return static_cast<double>(i) / sr;
  }
  return -1;
}

}  // namespace tv::test
