/*
 * Computes one smoothed power envelope per F0 frame. Each frame is windowed over three pitch
 * periods, turned into a power spectrum, smoothed across the harmonics, and then smoothed again
 * through its cepstrum. Frames share one workspace and one noise stream, so they have to run in
 * order for results to repeat exactly.
 */
#include "world/cheaptrick.h"

#include <cmath>
#include <numbers>

#include "world/fft.h"
#include "world/spectral_smoothing.h"

namespace tv::world {

namespace {

constexpr double kUnvoicedF0Hz = 500;  // short window for unvoiced frames
constexpr double kRecoveryQ1 = -0.15;

struct Workspace {
  std::vector<double> window, segment, power, cepstrum;
  std::vector<Complex> spectrum;
};

void Envelope(std::span<const double> x, int fs, double t_sec, double f0, std::size_t n,
              Dither& noise, Workspace& ws, std::vector<double>& out) {
  // One and a half periods on each side: at 44100 Hz and 441 Hz, half is 150 and the window has
  // 301 samples.
  const long half = std::lround(1.5 * fs / f0);
  const std::size_t len = static_cast<std::size_t>(2 * half + 1);
  RaisedCosineWindow(half, 1.5 * fs / f0, 0.5, 0.5, 0, ws.window);
  double energy = 0;
  for (double w : ws.window) energy += w * w;
  // Scales the window to unit energy, so the level of the envelope does not depend on the
  // pitch-dependent window length.
  const double norm = 1 / std::sqrt(energy);
  const long centre = std::lround(t_sec * fs);
  ws.segment.assign(n, 0.0);
  double sum = 0, wsum = 0;
  for (std::size_t i = 0; i < len && i < n; ++i) {
    double w = ws.window[i] * norm;
    ws.window[i] = w;
    double v = ClampedAt(x, centre - half + static_cast<long>(i)) * w + noise.Next() * 1e-12;
    ws.segment[i] = v;
    sum += v;
    wsum += w;
  }
  // Remove the DC the window lets through.
  for (std::size_t i = 0; i < len && i < n; ++i) ws.segment[i] -= ws.window[i] * sum / wsum;

  const RealFft& fft = FftFor(n);
  const std::size_t bins = n / 2 + 1;
  ws.spectrum.resize(bins);
  fft.Forward(ws.segment.data(), ws.spectrum.data());
  ws.power.resize(bins);
  for (std::size_t k = 0; k < bins; ++k) ws.power[k] = std::norm(ws.spectrum[k]);

  AddLowFrequencyMirror(ws.power, fs, f0);
  BoxcarSmooth(ws.power, fs, 2 * f0 / 3);
  for (std::size_t k = 0; k < bins; ++k) {
    // The tiny noise term keeps the logarithm finite when a bin has no power.
    ws.power[k] = std::log(ws.power[k] + std::abs(noise.Next()) * 2.2e-16);
    ws.spectrum[k] = Complex(ws.power[k], 0);
  }
  // Cepstral liftering: smoothing (sinc) and recovery of the formant peaks.
  ws.cepstrum.resize(n);
  fft.Inverse(ws.spectrum.data(), ws.cepstrum.data());
  // The lifters depend on a = π·F0·q only; q = i / fs, so sin and cos come by rotation.
  const double step = std::numbers::pi * f0 / fs;
  const Complex rotation(std::cos(step), std::sin(step));
  Complex e(1, 0);
  for (std::size_t i = 0; i <= n / 2; ++i) {
    double a = step * static_cast<double>(i);
    double smoothing = i == 0 ? 1.0 : e.imag() / a;
    double cos2a = e.real() * e.real() - e.imag() * e.imag();
    // Equals 1 at i = 0, so the mean log level is kept, and rises to 1.6 where cos2a is −1.
    double recovery = (1 - 2 * kRecoveryQ1) + 2 * kRecoveryQ1 * cos2a;
    double gain = smoothing * recovery / static_cast<double>(n);
    ws.cepstrum[i] *= gain;
    // Bins 0 and n/2 are their own mirror images, so applying the gain to them twice is avoided.
    if (i > 0 && i < n / 2) ws.cepstrum[n - i] *= gain;
    e *= rotation;
  }
  fft.Forward(ws.cepstrum.data(), ws.spectrum.data());
  out.resize(bins);
  for (std::size_t k = 0; k < bins; ++k) out[k] = std::exp(ws.spectrum[k].real());
}

}  // namespace

std::vector<std::vector<double>> CheapTrick(std::span<const double> x, int fs,
                                            std::span<const double> f0_hz, std::size_t fft_size) {
  std::vector<std::vector<double>> sp(f0_hz.size());
  if (x.empty() || fs <= 0) {
    for (auto& frame : sp) frame.assign(fft_size / 2 + 1, 1e-12);
    return sp;
  }
  // Below this F0 three periods no longer fit the FFT: at 44100 Hz with 2048 points the limit is
  // about 64.7 Hz. Such frames, like unvoiced ones with F0 of 0, use the fixed short window.
  const double lowest = 3.0 * fs / (static_cast<double>(fft_size) - 3);
  Dither noise(0xC7EA9);
  Workspace ws;
  for (std::size_t i = 0; i < f0_hz.size(); ++i) {
    double f0 = f0_hz[i] > lowest ? f0_hz[i] : kUnvoicedF0Hz;
    Envelope(x, fs, static_cast<double>(i) * kFramePeriodMs / 1000.0, f0, fft_size, noise, ws,
             sp[i]);
  }
  return sp;
}

}  // namespace tv::world
