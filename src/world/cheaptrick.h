// CheapTrick: the smoothed spectral envelope. A pitch-adaptive Hann window (three periods)
// gives a power spectrum whose harmonic ripple is removed by a box-car of 2·F0/3 and a
// liftering of the cepstrum that keeps the formant shape.
#pragma once

#include <span>
#include <vector>

#include "world/common.h"

namespace tv::world {

// Power envelope per 5 ms frame of f0_hz, fft_size / 2 + 1 bins each (linear power, level
// such that the mean over all bins ≈ the signal power per sample).
std::vector<std::vector<double>> CheapTrick(std::span<const double> x, int fs,
                                            std::span<const double> f0_hz, std::size_t fft_size);

}  // namespace tv::world
