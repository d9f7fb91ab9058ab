// Synthesis from F0, envelope and aperiodicity: one excitation per pitch pulse (every 500 Hz
// while unvoiced), a periodic part and a noise part, each shaped by a minimum-phase filter
// of the envelope (interpolated between frames in the cepstrum, i.e. in log power),
// overlap-added.
#pragma once

#include <span>
#include <vector>

namespace tv::world {

// f0_hz, sp (power) and ap (amplitude ratio) per 5 ms frame, all with fft_size / 2 + 1 bins.
// Output: (frames − 1) · 5 ms · fs + 1 samples.
std::vector<double> Synthesize(std::span<const double> f0_hz,
                               const std::vector<std::vector<double>>& sp,
                               const std::vector<std::vector<double>>& ap, int fs);

}  // namespace tv::world
