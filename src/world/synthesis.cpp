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
  std::vector<double> real, noise, cepstrum;
  std::vector<Complex> spectrum, periodic, aperiodic;
};

// Folded (minimum-phase) cepstrum of a power spectrum: n/2 + 1 values, the rest being 0.
void FoldedCepstrum(std::span<const double> power, std::size_t n, Workspace& ws,
                    std::vector<double>& out) {
  const RealFft& fft = FftFor(n);
  const std::size_t bins = n / 2 + 1;
  ws.spectrum.resize(bins);
  for (std::size_t k = 0; k < bins; ++k) ws.spectrum[k] = Complex(0.5 * std::log(power[k]), 0);
  ws.real.resize(n);
  fft.Inverse(ws.spectrum.data(), ws.real.data());
  const double scale = 1.0 / static_cast<double>(n);
  out.resize(bins);
  out[0] = ws.real[0] * scale;
  for (std::size_t i = 1; i < n / 2; ++i) out[i] = ws.real[i] * 2 * scale;
  out[n / 2] = ws.real[n / 2] * scale;
}

// Minimum-phase spectrum from cepstra interpolated between two frames (log-spectral
// interpolation of the envelope).
void MinimumPhaseBetween(const std::vector<double>& a, const std::vector<double>& b,
                         double frac, std::size_t n, Workspace& ws, std::vector<Complex>& out) {
  ws.cepstrum.assign(n, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) ws.cepstrum[i] = a[i] + (b[i] - a[i]) * frac;
  out.resize(n / 2 + 1);
  FftFor(n).Forward(ws.cepstrum.data(), out.data());
  for (auto& h : out) h = std::exp(h);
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

  // One periodic and one aperiodic cepstrum per frame; pulses interpolate between them.
  Workspace ws;
  std::vector<std::vector<double>> periodic_cep(frames), aperiodic_cep(frames);
  std::vector<double> dc_ap(frames);
  {
    std::vector<double> periodic_power(bins), aperiodic_power(bins);
    for (std::size_t i = 0; i < frames; ++i) {
      for (std::size_t k = 0; k < bins; ++k) {
        double a = std::clamp(ap[i][k], kApFloor, kApCeil);
        a *= a;  // power ratio
        periodic_power[k] = sp[i][k] * (1 - a) + 1e-12;
        aperiodic_power[k] = sp[i][k] * a + 1e-30;
        if (k == 0) dc_ap[i] = a;
      }
      if (voiced[i] > 0 || (i > 0 && voiced[i - 1] > 0) || (i + 1 < frames && voiced[i + 1] > 0)) {
        FoldedCepstrum(periodic_power, n, ws, periodic_cep[i]);
      } else {
        periodic_cep[i].assign(bins, 0.0);
      }
      FoldedCepstrum(aperiodic_power, n, ws, aperiodic_cep[i]);
    }
  }

  std::vector<double> y(out_len, 0.0);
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
  std::vector<double> response(n);
  std::vector<Complex> noise_spec(bins);
  for (std::size_t p = 0; p < pulses.size(); ++p) {
    const Pulse& pulse = pulses[p];
    std::size_t next = p + 1 < pulses.size() ? pulses[p + 1].index : out_len;
    std::size_t period = std::clamp<std::size_t>(next - pulse.index, 1, n);
    double position = (static_cast<double>(pulse.index) + pulse.fraction) / frame_samples;
    std::size_t fa = std::min(frames - 1, static_cast<std::size_t>(std::max(0.0, position)));
    std::size_t fb = std::min(frames - 1, fa + 1);
    double frac = std::clamp(position - static_cast<double>(fa), 0.0, 1.0);

    // Noise part: `period` samples of zero-mean noise through the aperiodic envelope.
    ws.noise.assign(n, 0.0);
    double mean = 0;
    for (std::size_t i = 0; i < period; ++i) {
      ws.noise[i] = noise.Next();
      mean += ws.noise[i];
    }
    mean /= static_cast<double>(period);
    for (std::size_t i = 0; i < period; ++i) ws.noise[i] -= mean;
    fft.Forward(ws.noise.data(), noise_spec.data());
    MinimumPhaseBetween(aperiodic_cep[fa], aperiodic_cep[fb], frac, n, ws, ws.aperiodic);
    for (std::size_t k = 0; k < bins; ++k) noise_spec[k] *= ws.aperiodic[k];

    // Periodic part, added in the frequency domain so one inverse transform serves both.
    double periodic_sum = 0;
    double dc_aperiodicity = dc_ap[fa] + (dc_ap[fb] - dc_ap[fa]) * frac;
    if (pulse.voiced && dc_aperiodicity <= 0.999) {
      MinimumPhaseBetween(periodic_cep[fa], periodic_cep[fb], frac, n, ws, ws.periodic);
      const double gain = std::sqrt(static_cast<double>(period));
      // Fractional delay e^{−jωx}, by rotation.
      const Complex step = std::polar(1.0, -2 * std::numbers::pi * pulse.fraction / n);
      Complex delay = gain;
      for (std::size_t k = 0; k < bins; ++k) {
        noise_spec[k] += ws.periodic[k] * delay;
        delay *= step;
      }
      // The periodic response sums to n·H(0) (unnormalised inverse); its DC is taken out
      // with a smooth kernel, as a pulse must not carry DC.
      periodic_sum = static_cast<double>(n) * ws.periodic[0].real() * gain;
    }
    fft.Inverse(noise_spec.data(), response.data());

    // Centre at n/2 (fftshift) and overlap-add with index n/2 − 1 on the pulse sample.
    const long origin = static_cast<long>(pulse.index) - static_cast<long>(n / 2) + 1;
    const double scale = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
      long s = origin + static_cast<long>(i);
      if (s < 0 || s >= static_cast<long>(out_len)) continue;
      double v = response[(i + n / 2) % n] - periodic_sum * dc_kernel[i];
      y[static_cast<std::size_t>(s)] += v * scale;
    }
  }
  return y;
}

}  // namespace tv::world
