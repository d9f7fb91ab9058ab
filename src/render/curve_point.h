// One point of a sampled pitch curve, shared by the pitch-curve builder, the bank renderer,
// the WORLD bridge and the vocoder.
#pragma once

namespace tv {

struct CurvePoint {
  double T = 0;     // seconds from the start of the rendered sample
  double Semi = 0;  // offset in semitones from the note's pitch
};

}  // namespace tv
