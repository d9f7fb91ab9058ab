// One point of a sampled pitch curve: the vocoder's pitch input, also built by the renderer's
// pitch-curve code and written to the tool's curve file.
#pragma once

namespace tv {

struct CurvePoint {
  double T = 0;     // seconds from the start of the rendered sample
  double Semi = 0;  // offset in semitones from the note's pitch
};

}  // namespace tv
