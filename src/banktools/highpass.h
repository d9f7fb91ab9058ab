// A steep high-pass against rumble: two identical second-order Butterworth sections
// (audio-EQ-cookbook, Q = 1/√2) in series, 24 dB per octave.
#pragma once

#include <span>

namespace tv {

struct biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double process(double x);
};

// The section for sr and cutoff; a pass-through when cutoff ≤ 0 or cutoff ≥ sr / 2.
biquad newHighPass(int sr, double cutoff);

// Filters x in place through two sections in series.
void HighPass(std::span<double> x, int sr, double cutoff);

}  // namespace tv
