/*
 * Wraps kissfft for real signals of even length n, using complex transforms of half that size, and
 * keeps one plan per size and thread. Forward followed by Inverse returns the input multiplied by
 * n.
 */
#include "world/fft.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <unordered_map>

namespace tv::world {

RealFft::RealFft(std::size_t n)
    : n_(n), forward_(n / 2, false), inverse_(n / 2, true), rotation_(n / 2), scratch_(n / 2) {
  for (std::size_t k = 0; k < n / 2; ++k) {
    double angle = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    rotation_[k] = Complex(std::cos(angle), std::sin(angle));
  }
}

void RealFft::Forward(const double* x, Complex* spectrum) const {
  std::size_t half = n_ / 2;
  forward_.transform_real(x, spectrum);
  // kissfft packs the Nyquist bin into the imaginary part of bin 0.
  double nyquist = spectrum[0].imag();
  spectrum[0] = Complex(spectrum[0].real(), 0);
  spectrum[half] = Complex(nyquist, 0);
}

void RealFft::Inverse(const Complex* spectrum, double* x) const {
  // Even and odd samples come from one complex inverse of half the size.
  std::size_t half = n_ / 2;
  for (std::size_t k = 0; k < half; ++k) {
    Complex a = spectrum[k];
    Complex b = std::conj(spectrum[half - k]);
    scratch_[k] = (a + b) + Complex(0, 1) * ((a - b) * rotation_[k]);
  }
  // The n doubles are viewed as n / 2 complex values: even samples land in the real parts, odd
  // ones in the imaginary parts.
  Complex* out = reinterpret_cast<Complex*>(x);
  inverse_.transform(scratch_.data(), out);
}

const RealFft& FftFor(std::size_t n) {
  // Inverse writes to the plan's scratch buffer, so plans are kept per thread; holding them by
  // pointer keeps returned references valid while the map grows.
  thread_local std::unordered_map<std::size_t, std::unique_ptr<RealFft>> plans;
  auto& plan = plans[n];
  if (!plan) plan = std::make_unique<RealFft>(n);
  return *plan;
}

std::size_t NextPow2(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace tv::world
