// Operations on one-sided power spectra (bins 0..N/2 at fs/N Hz) shared by CheapTrick and
// D4C: folding the part below F0 back onto itself, and an exact box-car smoothing.
#pragma once

#include <span>
#include <vector>

namespace tv::world {

// Folds the energy below F0 back: P(f) += P(f0 − f) for f < f0, with the
// mirrored value interpolated linearly between bins. In place.
void AddLowFrequencyMirror(std::vector<double>& power, double fs, double f0_hz);

// Box-car average of width_hz centred on each bin, with the spectrum reflected at 0 Hz and
// at the Nyquist frequency; computed from a cumulative sum with linear interpolation.
void BoxcarSmooth(std::vector<double>& power, double fs, double width_hz);

}  // namespace tv::world
