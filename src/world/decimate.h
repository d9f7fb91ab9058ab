// Anti-aliased decimation for the F0 searches, which only need the band below 4 kHz: a
// third-order Chebyshev low-pass run forward and backward, then every r-th sample.
#pragma once

#include <span>
#include <vector>

namespace tv::world {

// x decimated by r (r ≥ 1); ceil(len / r) samples. r = 1 returns a copy.
std::vector<double> Decimate(std::span<const double> x, int r);

// Second-order section y = (b0 + b1 z⁻¹ + b2 z⁻²) / (1 + a1 z⁻¹ + a2 z⁻²) x, run over v in
// place from zero state.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  void Run(std::vector<double>& v) const;
};

// Runs the sections forward, then backward (zero phase).
void FilterForwardBackward(std::span<const Biquad> sections, std::vector<double>& v);

// A second-order Butterworth low-pass at cutoff_hz for sample rate fs.
Biquad ButterworthLowPass(double cutoff_hz, double fs);

}  // namespace tv::world
