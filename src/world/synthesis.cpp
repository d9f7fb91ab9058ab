#include "world/synthesis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "world/common.h"
#include "world/fft.h"

namespace tv::world {

namespace {

constexpr double kUnvoicedF0Hz = 500;
constexpr double kApFloor = 0.001;
constexpr double kApCeil = 1 - 1e-12;

struct Workspace {
  std::vector<double> power, real, response, noise;
  std::vector<Complex> spectrum, filter;
};

// Minimum-phase spectrum (n/2 + 1 bins) whose power is `power`, by folding the cepstrum.
void MinimumPhase(const std::vector<double>& power, std::size_t n, Workspace& ws) {
  const RealFft& fft = FftFor(n);
  const std::size_t bins = n / 2 + 1;
  ws.spectrum.resize(bins);
  for (std::size_t k = 0; k < bins; ++k) ws.spectrum[k] = Complex(0.5 * std::log(power[k]), 0);
  ws.real.resize(n);
  fft.Inverse(ws.spectrum.data(), ws.real.data());
  const double scale = 1.0 / static_cast<double>(n);
  ws.real[0] *= scale;
  for (std::size_t i = 1; i < n / 2; ++i) ws.real[i] *= 2 * scale;
  ws.real[n / 2] *= scale;
  std::fill(ws.real.begin() + static_cast<long>(n / 2) + 1, ws.real.end(), 0.0);
  ws.filter.resize(bins);
  fft.Forward(ws.real.data(), ws.filter.data());
  for (auto& h : ws.filter) h = std::exp(h);
}

// Interpolated frame values at a fractional frame position.
void FrameAt(const std::vector<std::vector<double>>& frames, double position,
             std::vector<double>& out) {
  const std::size_t last = frames.size() - 1;
  std::size_t a = std::min(last, static_cast<std::size_t>(std::max(0.0, position)));
  std::size_t b = std::min(last, a + 1);
  double frac = std::clamp(position - static_cast<double>(a), 0.0, 1.0);
  out.resize(frames[a].size());
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = frames[a][k] + (frames[b][k] - frames[a][k]) * frac;
  }
}

}  // namespace

std::vector<double> Synthesize(std::span<const double> f0_hz,
                               const std::vector<std::vector<double>>& sp,
                               const std::vector<std::vector<double>>& ap, int fs) {
  const std::size_t frames = std::min({f0_hz.size(), sp.size(), ap.size()});
  if (frames == 0 || fs <= 0 || sp[0].size() < 2) return {};
  const std::size_t bins = sp[0].size();
  const std::size_t n = 2 * (bins - 1);
  const double frame_samples = kFramePeriodMs / 1000.0 * fs;
  const std::size_t out_len = static_cast<std::size_t>((frames - 1) * frame_samples) + 1;

  // Voicing per frame; the F0 used through a voicing edge holds the nearest voiced value.
  const double lowest = static_cast<double>(fs) / static_cast<double>(n) + 1;
  std::vector<double> voiced(frames + 1, 0.0), held(frames + 1, 0.0);
  double last_voiced = 0, first_voiced = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    if (f0_hz[i] >= lowest) {
      voiced[i] = 1;
      last_voiced = f0_hz[i];
      if (first_voiced <= 0) first_voiced = f0_hz[i];
    }
    held[i] = last_voiced;
  }
  for (std::size_t i = 0; i < frames && held[i] <= 0; ++i) held[i] = first_voiced;
  // One extra frame by linear extrapolation, so the last samples interpolate.
  voiced[frames] = voiced[frames - 1];
  held[frames] = frames >= 2 && voiced[frames - 2] > 0 && voiced[frames - 1] > 0
                     ? std::max(lowest, 2 * held[frames - 1] - held[frames - 2])
                     : held[frames - 1];

  // Pulse positions from the accumulated phase of the sample-rate F0.
  struct Pulse {
    std::size_t index;
    double fraction;  // sub-sample delay
    bool voiced;
  };
  std::vector<Pulse> pulses;
  double phase = 0;  // accumulated phase at the previous sample, wrapped to [0, 2π)
  bool prev_voiced = false;
  for (std::size_t s = 0; s < out_len; ++s) {
    double position = static_cast<double>(s) / frame_samples;
    std::size_t a = std::min(frames - 1, static_cast<std::size_t>(position));
    double frac = position - static_cast<double>(a);
    double flag = voiced[a] + (voiced[a + 1] - voiced[a]) * frac;
    bool is_voiced = flag > 0.5;
    double f0 = is_voiced ? held[a] + (held[a + 1] - held[a]) * frac : kUnvoicedF0Hz;
    if (f0 <= 0) f0 = kUnvoicedF0Hz;
    if (s == 0) {
      pulses.push_back({0, 0.0, is_voiced});
    } else {
      double next_phase = phase + 2 * std::numbers::pi * f0 / fs;
      if (next_phase >= 2 * std::numbers::pi) {
        next_phase -= 2 * std::numbers::pi;
        double x = (2 * std::numbers::pi - phase) / (next_phase + 2 * std::numbers::pi - phase);
        pulses.push_back({s - 1, x, prev_voiced});
      }
      phase = next_phase;
    }
    prev_voiced = is_voiced;
  }

  std::vector<double> y(out_len, 0.0);
  Workspace ws;
  std::vector<double> env, aper;
  Noise noise(0x5A17);
  const RealFft& fft = FftFor(n);
  std::vector<double> dc_kernel(n);
  {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      dc_kernel[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 1.0) / (n + 1.0));
      sum += dc_kernel[i];
    }
    for (double& v : dc_kernel) v /= sum;
  }
  ws.response.resize(n);
  std::vector<double> frame_out(n);
  for (std::size_t p = 0; p < pulses.size(); ++p) {
    const Pulse& pulse = pulses[p];
    std::size_t next = p + 1 < pulses.size() ? pulses[p + 1].index : out_len;
    std::size_t period = std::clamp<std::size_t>(next - pulse.index, 1, n);
    double position = (static_cast<double>(pulse.index) + pulse.fraction) / frame_samples;
    FrameAt(sp, position, env);
    FrameAt(ap, position, aper);
    for (double& a : aper) {
      a = std::clamp(a, kApFloor, kApCeil);
      a *= a;  // power ratio from here on
    }
    std::fill(frame_out.begin(), frame_out.end(), 0.0);

    if (pulse.voiced && aper[0] <= 0.999) {
      ws.power.resize(bins);
      for (std::size_t k = 0; k < bins; ++k) ws.power[k] = env[k] * (1 - aper[k]) + 1e-12;
      MinimumPhase(ws.power, n, ws);
      // Fractional delay e^{−jωx}, by rotation.
      const Complex step = std::polar(1.0, -2 * std::numbers::pi * pulse.fraction / n);
      Complex delay = 1.0;
      for (std::size_t k = 0; k < bins; ++k) {
        ws.filter[k] *= delay;
        delay *= step;
      }
      fft.Inverse(ws.filter.data(), ws.response.data());
      // Centre at n/2 (fftshift) and remove the response's DC with a smooth kernel.
      double sum = 0;
      for (std::size_t i = 0; i < n; ++i) sum += ws.response[i];
      double gain = std::sqrt(static_cast<double>(period));
      for (std::size_t i = 0; i < n; ++i) {
        double v = ws.response[(i + n / 2) % n] - sum * dc_kernel[i];
        frame_out[i] += v * gain;
      }
    }

    // Noise part: `period` samples of zero-mean noise through the (aperiodic) envelope.
    ws.noise.assign(n, 0.0);
    double mean = 0;
    for (std::size_t i = 0; i < period; ++i) {
      ws.noise[i] = noise.Next();
      mean += ws.noise[i];
    }
    mean /= static_cast<double>(period);
    for (std::size_t i = 0; i < period; ++i) ws.noise[i] -= mean;
    ws.power.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) {
      ws.power[k] = (pulse.voiced ? env[k] * aper[k] : env[k]) + 1e-30;
    }
    MinimumPhase(ws.power, n, ws);
    std::vector<Complex>& noise_spec = ws.spectrum;
    noise_spec.resize(bins);
    fft.Forward(ws.noise.data(), noise_spec.data());
    for (std::size_t k = 0; k < bins; ++k) noise_spec[k] *= ws.filter[k];
    fft.Inverse(noise_spec.data(), ws.response.data());
    for (std::size_t i = 0; i < n; ++i) frame_out[i] += ws.response[(i + n / 2) % n];

    // Overlap-add with index n/2 − 1 on the pulse sample.
    const long origin = static_cast<long>(pulse.index) - static_cast<long>(n / 2) + 1;
    const double scale = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
      long s = origin + static_cast<long>(i);
      if (s < 0 || s >= static_cast<long>(out_len)) continue;
      y[static_cast<std::size_t>(s)] += frame_out[i] * scale;
    }
  }
  return y;
}

}  // namespace tv::world
