// Instantaneous-frequency refinement of an F0 estimate from its first harmonics: a Blackman
// window about three periods long and its time derivative give the instantaneous frequency
// at each harmonic (X′/X), and the harmonics vote weighted by their magnitude. StoneMask and
// Harvest's candidate scoring both use it.
#pragma once

#include <span>

namespace tv::world {

struct HarmonicEstimate {
  double f0_hz = 0;  // Σ A_h·IF_h / Σ A_h·h; 0 when the window holds no energy
  double score = 0;  // 1 / (A-weighted mean_h |IF_h/h − f0_in| / f0_in): harmonic agreement
};

// x at fs, window centred on sample centre, harmonics 1..harmonics of f0_hz (capped below
// the Nyquist frequency).
HarmonicEstimate RefineAtHarmonics(std::span<const double> x, double fs, long centre,
                                   double f0_hz, int harmonics);

}  // namespace tv::world
