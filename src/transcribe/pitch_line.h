// The sung pitch line of one note as pitch points: the F0 frames inside the note as semitone
// offsets from its pitch, simplified so that a note holds at most a few dozen points while
// the line they draw (linear between points) stays within a few cents of the recording.
#pragma once

#include <span>
#include <vector>

#include "core/model.h"

namespace tv {

inline constexpr size_t kMaxPitchPoints = 32;
// How far the simplified line may leave the recorded one, semitones.
inline constexpr double kPitchLineTolerance = 0.08;

// f0 holds one value per hop_sec (Hz, 0 = unvoiced) from the start of the recording; the note
// covers [start_sec, start_sec + dur_sec) at MIDI pitch. T of the points is seconds from
// start_sec; unvoiced frames are skipped. Empty when no frame of the note is voiced.
std::vector<PitPoint> PitchLine(std::span<const float> f0, double hop_sec, double start_sec,
                                double dur_sec, int64_t pitch);

// True when the recording leaves the note's pitch in doubt: fewer than 60 % of its frames are
// voiced within a semitone of it, or it was sung between two keys (its median more than 35
// cents from the pitch), so the key chosen may be the wrong one.
bool PitchUnclear(std::span<const float> f0, double hop_sec, double start_sec, double dur_sec,
                  int64_t pitch);

}  // namespace tv
