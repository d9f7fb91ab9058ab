// Spectral noise reduction with a noise estimate from the quietest frames: 2048-sample Hann
// frames at hop 512, a Wiener-like gain per bin with a floor, overlap-add.
#pragma once

#include <span>
#include <vector>

namespace tv {

// x unchanged when it is shorter than 2048 samples or strength ≤ 0. floor is limited to
// [0.02, 0.5]. Samples after the last full frame come out 0.
std::vector<double> Denoise(std::span<const double> x, int sr, double strength, double floor);

// Per bin: the magnitude at the pct-th percentile over all frames (index pct·frames/100).
std::vector<double> noiseFloor(const std::vector<std::vector<double>>& mags, int bins, int pct);

// In-place inverse DFT (conjugate, forward, conjugate, divide by the length).
void ifft(std::span<double> re, std::span<double> im);

}  // namespace tv
