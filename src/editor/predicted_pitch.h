// Memo of the predicted pitch line: the renderer's pitch offsets sampled along each note,
// kept while the note, its predecessor, the tempo and the voice parameters stay the same.
// The line's screen position is still computed every frame; only the offsets are reused.
#pragma once

#include <array>
#include <vector>

#include "core/model.h"
#include "render/params.h"

namespace tv::editor {

inline constexpr int kPredictedSamples = 81;  // samples k = 0 … 80 along a note

class PredictedPitchMemo {
 public:
  // The offsets of notes[i] (semitones at k × duration / 80), computed when not cached.
  const std::array<double, kPredictedSamples>& offsets(const std::vector<Note>& notes, size_t i,
                                                       double secondsPerBeat);
  // Drops everything when the voice parameters or the assist switch changed since last time.
  void beginFrame(const VoiceParams& params, bool aiAssist);

 private:
  struct Entry {
    bool valid = false;
    Note note;
    bool hasPrev = false;
    int64_t prevPitch = 0;
    double prevBeat = 0, prevLength = 0;
    double secondsPerBeat = 0;
    std::array<double, kPredictedSamples> off{};
  };
  std::vector<Entry> entries_;
  VoiceParams params_;
  bool aiAssist_ = false;
  bool started_ = false;
};

}  // namespace tv::editor
