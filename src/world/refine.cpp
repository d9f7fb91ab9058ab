/*
 * Measures how far the signal's true frequency lies from a guessed F0 and corrects the guess. It
 * windows the signal once with a smooth window and once with that window's derivative, then
 * compares the two spectra at each harmonic of the guess. The per-harmonic frequencies are merged
 * into one F0 and a score of how well they agree. Unusable input yields the zero-filled result.
 */
#include "world/refine.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "world/common.h"

namespace tv::world {

HarmonicEstimate RefineAtHarmonics(std::span<const double> x, double fs, long centre,
                                   double f0_hz, int harmonics) {
  HarmonicEstimate out;
  if (x.empty() || f0_hz <= 0 || harmonics < 1) return out;
  // At 44100 Hz a guess of 220 Hz leaves room for 100 harmonics; a guess above Nyquist leaves none
  // and returns below.
  int max_harmonics = static_cast<int>(fs / 2 / f0_hz);
  if (harmonics > max_harmonics) harmonics = max_harmonics;
  if (harmonics < 1) return out;
  // For 220 Hz at 44100 Hz half is 301, so the window has 603 samples.
  const long half = static_cast<long>(1.5 * fs / f0_hz + 1);
  const std::size_t len = static_cast<std::size_t>(2 * half + 1);
  // Kept per thread to reuse the memory between calls; the loop overwrites every element, so
  // nothing old survives.
  thread_local std::vector<double> seg, seg_d;
  seg.resize(len);
  seg_d.resize(len);
  // Blackman over n = −half..half and its analytic derivative, built by rotation (the
  // length changes with every candidate, so there is nothing to cache).
  const double step = std::numbers::pi / static_cast<double>(half);
  const std::complex<double> rot1(std::cos(step), std::sin(step));
  std::complex<double> e1(std::cos(-step * half), std::sin(-step * half));
  const bool inside = centre - half >= 0 && centre + half < static_cast<long>(x.size());
  for (long n = -half; n <= half; ++n) {
    std::complex<double> e2 = e1 * e1;
    // The weight is 1 at the centre and falls to 0 at both ends.
    double w = 0.42 + 0.5 * e1.real() + 0.08 * e2.real();
    double dw = -0.5 * step * e1.imag() - 0.08 * 2 * step * e2.imag();
    double v = inside ? x[static_cast<std::size_t>(centre + n)] : ClampedAt(x, centre + n);
    seg[static_cast<std::size_t>(n + half)] = v * w;
    seg_d[static_cast<std::size_t>(n + half)] = v * dw;
    e1 *= rot1;
  }
  double num = 0, den = 0, deviation = 0, weight = 0;
  for (int h = 1; h <= harmonics; ++h) {
    double omega = 2 * std::numbers::pi * h * f0_hz / fs;
    std::complex<double> rot(std::cos(omega), -std::sin(omega));
    std::complex<double> e(std::cos(omega * half), std::sin(omega * half));  // e^{−jω·(−half)}
    std::complex<double> X = 0, Xd = 0;
    for (std::size_t i = 0; i < len; ++i) {
      X += seg[i] * e;
      Xd += seg_d[i] * e;
      e *= rot;
    }
    double mag = std::abs(X);
    if (mag < 1e-12) continue;
    // For a pure tone, Xd / X is j times the offset between omega and the tone's own frequency, so
    // subtracting the imaginary part lands on the tone.
    double inst_hz = (omega - std::imag(Xd / X)) * fs / (2 * std::numbers::pi);
    num += mag * inst_hz;
    den += mag * h;
    // Weighted by magnitude, so empty harmonics (a sine has one) do not count as disagreement.
    deviation += mag * std::abs(inst_hz / h - f0_hz) / f0_hz;
    weight += mag;
  }
  if (den <= 1e-12) return out;
  // Magnitudes 2 and 1 at 221 Hz and 442 Hz give (442 + 442) / (2 + 2) = 221 Hz.
  out.f0_hz = num / den;
  // An average deviation of 1% scores about 100; the small constant keeps perfect agreement
  // finite.
  out.score = 1 / (deviation / weight + 1e-12);
  return out;
}

}  // namespace tv::world
