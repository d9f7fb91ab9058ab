/*
 * Computes the filter coefficients once and runs each sample through two sections in turn.
 */
#include "banktools/highpass.h"

#include <cmath>
#include <numbers>

namespace tv {

double biquad::process(double x) {
  double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

biquad newHighPass(int sr, double cutoff) {
  if (!(cutoff > 0) || sr <= 0 || cutoff >= sr / 2.0) return biquad{};
  double w0 = 2 * std::numbers::pi * cutoff / sr;
  double cw = std::cos(w0);
  // The cookbook's sin(w0) / (2Q) with Q = 1/√2.
  double alpha = std::sin(w0) / std::sqrt(2.0);
  double a0 = 1 + alpha;
  biquad f;
  f.b0 = (1 + cw) / 2 / a0;
  f.b1 = -(1 + cw) / a0;
  f.b2 = f.b0;
  f.a1 = -2 * cw / a0;
  f.a2 = (1 - alpha) / a0;
  return f;
}

void HighPass(std::span<double> x, int sr, double cutoff) {
  biquad first = newHighPass(sr, cutoff);
  // Copied before any sample is processed, so both sections start with an empty history and then
  // keep their own.
  biquad second = first;
  for (double& v : x) v = second.process(first.process(v));
}

}  // namespace tv
