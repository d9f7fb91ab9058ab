// D4C: band aperiodicity from the static group delay. A voiced frame whose group delay is
// smooth across a band (energy concentrated in few components) is periodic there; frames
// that fail the low-band energy check stay fully aperiodic.
#pragma once

#include <span>
#include <vector>

namespace tv::world {

// Aperiodicity (amplitude ratio 0..1) per 5 ms frame of f0_hz, fft_size / 2 + 1 bins each.
std::vector<std::vector<double>> D4C(std::span<const double> x, int fs,
                                     std::span<const double> f0_hz, std::size_t fft_size);

}  // namespace tv::world
