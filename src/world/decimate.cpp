/*
 * Lowers the sample rate by an integer factor and supplies the second-order filter sections this
 * needs. Decimate pads the signal, designs a two-section low-pass for the factor, runs it over the
 * padded copy in both directions and keeps every r-th sample of the original span. The sections
 * hold coefficients but no state, so one set serves both passes.
 */
#include "world/decimate.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tv::world {

void Biquad::Run(std::vector<double>& v) const {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (double& s : v) {
    double y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = s;
    y2 = y1;
    y1 = y;
    s = y;
  }
}

// The pass over the reversed signal cancels the phase delay of the first, and the magnitude
// response applies twice, so 0.05 dB of ripple becomes 0.1 dB.
void FilterForwardBackward(std::span<const Biquad> sections, std::vector<double>& v) {
  for (const Biquad& s : sections) s.Run(v);
  std::reverse(v.begin(), v.end());
  for (const Biquad& s : sections) s.Run(v);
  std::reverse(v.begin(), v.end());
}

Biquad ButterworthLowPass(double cutoff_hz, double fs) {
  double w0 = 2 * std::numbers::pi * cutoff_hz / fs;
  double cw = std::cos(w0), alpha = std::sin(w0) / std::sqrt(2.0);
  double a0 = 1 + alpha;
  return Biquad{(1 - cw) / 2 / a0, (1 - cw) / a0, (1 - cw) / 2 / a0, -2 * cw / a0,
                (1 - alpha) / a0};
}

namespace {

// Third-order Chebyshev type I low-pass (0.05 dB ripple) with its passband edge at
// 0.8 × the Nyquist frequency after decimation by r, by the bilinear transform.
std::vector<Biquad> ChebyshevForDecimation(int r) {
  const int order = 3;
  double epsilon = std::sqrt(std::pow(10.0, 0.05 / 10) - 1);
  double mu = std::asinh(1 / epsilon) / order;
  // The bilinear transform compresses frequency, so the edge is pre-warped to land where it
  // should: r = 4 puts it at 0.2π rad per sample, and 2·tan(0.1π) ≈ 0.65.
  double warped = 2 * std::tan(std::numbers::pi * 0.8 / (2.0 * r));  // analog edge, T = 1
  auto bilinear = [](std::complex<double> s) { return (2.0 + s) / (2.0 - s); };
  std::vector<Biquad> sections;
  // Real pole (k = 2) as a first-order section with unity gain at DC.
  double real_pole = bilinear(-std::sinh(mu) * warped).real();
  sections.push_back(
      Biquad{(1 - real_pole) / 2, (1 - real_pole) / 2, 0, -real_pole, 0});
  // The conjugate pair (k = 1, 3).
  double theta = std::numbers::pi / (2 * order);
  std::complex<double> analog(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta));
  std::complex<double> p = bilinear(analog * warped);
  double a1 = -2 * p.real(), a2 = std::norm(p);
  // Both zeros sit at z = −1, so the numerator sums to 4g at DC and this g makes the gain there 1.
  double g = (1 + a1 + a2) / 4;
  sections.push_back(Biquad{g, 2 * g, g, a1, a2});
  return sections;
}

}  // namespace

std::vector<double> Decimate(std::span<const double> x, int r) {
  if (r <= 1 || x.empty()) return std::vector<double>(x.begin(), x.end());
  // At least 140 samples, rounded up to a multiple of r (r = 12 gives 12 × 12 = 144), which gives
  // the zero-state filters time to settle before real data.
  const std::size_t pad = static_cast<std::size_t>(std::ceil(140.0 / r)) * r;
  const std::size_t reflect = 9;
  const std::size_t len = x.size();
  // Edge-held padding, then a short odd reflection so the filters start without a jump.
  std::vector<double> padded(len + 2 * pad);
  for (std::size_t i = 0; i < pad; ++i) {
    padded[i] = x.front();
    padded[pad + len + i] = x.back();
  }
  std::copy(x.begin(), x.end(), padded.begin() + pad);
  std::vector<double> ext(padded.size() + 2 * reflect);
  const std::size_t n = padded.size();
  for (std::size_t k = 0; k < reflect; ++k) {
    std::size_t i = std::min(reflect - k, n - 1);
    ext[k] = 2 * padded[0] - padded[i];
    std::size_t j = n - 1 - std::min(k + 1, n - 1);
    ext[reflect + n + k] = 2 * padded[n - 1] - padded[j];
  }
  std::copy(padded.begin(), padded.end(), ext.begin() + reflect);
  auto sections = ChebyshevForDecimation(r);
  FilterForwardBackward(sections, ext);
  std::vector<double> out;
  out.reserve(len / r + 1);
  // Starting at pad keeps output sample 0 aligned with x[0]; 10 samples at r = 4 are read at
  // offsets 0, 4 and 8, hence 3 outputs.
  for (std::size_t i = pad; i < pad + len; i += r) out.push_back(ext[reflect + i]);
  return out;
}

}  // namespace tv::world
