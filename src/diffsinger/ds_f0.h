// Frame F0 curves for the acoustic model (Hz, one value per frame, 32-bit float): flat per
// note, or expressive with the same glides, vibrato and drawn bends every engine uses; and
// the per-note values the pitch model reads.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/model.h"
#include "diffsinger/ds_plan.h"

namespace tv {

// Semitone offset of note at t seconds into it, for a note of dur seconds, after prev (or
// none), with the vibrato/drift phase given.
using PitchOffsetFn =
    std::function<double(const Note& note, const Note* prev, double t, double dur, double phase)>;

// Each note's frames hold its pitch; no transitions.
std::vector<float> flatF0(const std::vector<DSNote>& plan, int64_t totalFrames);

// The plan's frames bent by offset (the plan's notes that are no rest are proj.Notes in
// order); a rest holds its pitch, and frames left over after the last note repeat the frame
// before them.
std::vector<float> buildF0Expressive(const std::vector<DSNote>& plan, const Project& proj,
                                     int64_t totalFrames, const DSConfig& cfg,
                                     const PitchOffsetFn& offset);

struct DSNoteInfo {
  float Midi = 0;  // fractional MIDI number
  bool Rest = false;
  int64_t Dur = 0;  // frames
};

struct NoteInfos {
  std::vector<DSNoteInfo> infos;
  std::vector<float> note_midi;
  std::vector<uint8_t> note_rest;  // one byte per note, 1 for a planned rest
  std::vector<int64_t> note_dur;
};
NoteInfos noteInfos(const std::vector<DSNote>& plan);

// The pitch model's frame input: MIDI numbers where the curve is above 1 Hz, else 0;
// totalFrames long (frames beyond the curve are 0).
std::vector<float> f0ToMidiFrames(const std::vector<float>& f0, int64_t totalFrames);
// The pitch model's output back to Hz: values above 1 become frequencies, others 0.
std::vector<float> midiFramesToF0(std::span<const float> midi);

}  // namespace tv
