// Signals and quality measures shared by the vocoder tests: synthetic voices with known F0,
// the reference recording, and the envelope and spectral-distance figures the vocoder is
// held to.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <span>
#include <vector>

#include "audio/wav.h"
#include "support/spoken.h"
#include "support/temp_dir.h"
#include "world/analysis.h"
#include "world/cheaptrick.h"
#include "world/fft.h"

namespace tv::world::test {

inline constexpr int kFs = 44100;

enum class Wave { Sine, Sawtooth };

// F0 at time t of a tone at base_hz with a vibrato of depth_semitones at rate_hz.
inline double VibratoHz(double base_hz, double depth_semitones, double rate_hz, double t) {
  return base_hz *
         std::pow(2.0, depth_semitones * std::sin(2 * std::numbers::pi * rate_hz * t) / 12);
}

// A tone with vibrato; the sawtooth is band-limited (harmonics below 0.45·fs).
inline std::vector<double> Tone(Wave wave, double base_hz, double depth_semitones, double rate_hz,
                                double seconds, int fs = kFs) {
  std::vector<double> x(static_cast<std::size_t>(seconds * fs));
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = static_cast<double>(i) / fs;
    double f = VibratoHz(base_hz, depth_semitones, rate_hz, t);
    phase += 2 * std::numbers::pi * f / fs;
    if (wave == Wave::Sine) {
      x[i] = 0.5 * std::sin(phase);
    } else {
      double v = 0;
      int harmonics = static_cast<int>(0.45 * fs / f);
      for (int h = 1; h <= harmonics; ++h) v += std::sin(h * phase) / h;
      x[i] = 0.3 * v;
    }
  }
  return x;
}

// A steady vowel-like sound: a pulse train at f0_hz through two resonances.
inline std::vector<double> Vowel(double f0_hz, double seconds, int fs = kFs, double f1_hz = 700,
                                 double f2_hz = 1200) {
  std::vector<double> x(static_cast<std::size_t>(seconds * fs), 0.0);
  double phase = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    phase += f0_hz / fs;
    if (phase >= 1) {
      phase -= 1;
      x[i] = 1;
    }
  }
  for (double centre : {f1_hz, f2_hz}) {
    double r = std::exp(-std::numbers::pi * 80.0 / fs);
    double a1 = -2 * r * std::cos(2 * std::numbers::pi * centre / fs), a2 = r * r;
    double y1 = 0, y2 = 0;
    for (double& v : x) {
      double y = v - a1 * y1 - a2 * y2;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  for (double& v : x) v *= 0.5 / peak;
  return x;
}

inline std::vector<double> WhiteNoise(double seconds, double level, int fs = kFs) {
  Noise noise(99);
  std::vector<double> x(static_cast<std::size_t>(seconds * fs));
  for (double& v : x) v = level * noise.Next();
  return x;
}

// The reference recording upsampled to 44.1 kHz; empty when the shared data is absent.
inline std::vector<double> ReferenceRecording() { return tv::test::SpokenVowels(kFs); }

// Mean log envelope (natural log of power) over 0..max_hz, averaged over the frames where
// mask is set, using the given F0 track for the envelope windows.
inline std::vector<double> MeanLogEnvelope(std::span<const double> x, int fs,
                                           std::span<const double> f0,
                                           const std::vector<bool>& mask, double max_hz = 5000) {
  std::size_t n = EnvelopeFftSize(fs, kDefaultF0FloorHz);
  auto sp = CheapTrick(x, fs, f0, n);
  std::size_t top = static_cast<std::size_t>(max_hz * n / fs);
  std::vector<double> mean(top + 1, 0.0);
  int count = 0;
  for (std::size_t i = 0; i < sp.size(); ++i) {
    if (!mask[i]) continue;
    ++count;
    for (std::size_t k = 0; k <= top; ++k) mean[k] += std::log(sp[i][k]);
  }
  for (double& v : mean) v /= std::max(count, 1);
  return mean;
}

inline double Correlation(std::span<const double> a, std::span<const double> b) {
  std::size_t n = std::min(a.size(), b.size());
  double ma = std::accumulate(a.begin(), a.begin() + n, 0.0) / n;
  double mb = std::accumulate(b.begin(), b.begin() + n, 0.0) / n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

// Log-spectral distance in dB: 1024-point Hann frames, hop 256, 20·log10 magnitudes, over
// the frames of a within 50 dB of its loudest frame.
inline double LogSpectralDistance(std::span<const double> a, std::span<const double> b) {
  const std::size_t n = 1024, hop = 256;
  std::size_t len = std::min(a.size(), b.size());
  if (len < n) return 1e9;
  const RealFft& fft = FftFor(n);
  std::vector<double> window(n), frame(n);
  for (std::size_t i = 0; i < n; ++i)
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
  std::vector<Complex> sa(n / 2 + 1), sb(n / 2 + 1);
  std::vector<double> energies;
  std::vector<double> distances;
  for (std::size_t start = 0; start + n <= len; start += hop) {
    for (std::size_t i = 0; i < n; ++i) frame[i] = a[start + i] * window[i];
    fft.Forward(frame.data(), sa.data());
    for (std::size_t i = 0; i < n; ++i) frame[i] = b[start + i] * window[i];
    fft.Forward(frame.data(), sb.data());
    double energy = 0, sum = 0;
    for (std::size_t k = 0; k <= n / 2; ++k) {
      energy += std::norm(sa[k]);
      double da = 20 * std::log10(std::abs(sa[k]) + 1e-12);
      double db = 20 * std::log10(std::abs(sb[k]) + 1e-12);
      sum += (da - db) * (da - db);
    }
    energies.push_back(energy);
    distances.push_back(std::sqrt(sum / (n / 2 + 1)));
  }
  double peak = *std::max_element(energies.begin(), energies.end());
  double total = 0;
  int count = 0;
  for (std::size_t i = 0; i < energies.size(); ++i) {
    if (energies[i] < peak * 1e-5) continue;
    total += distances[i];
    ++count;
  }
  return total / std::max(count, 1);
}

}  // namespace tv::world::test
