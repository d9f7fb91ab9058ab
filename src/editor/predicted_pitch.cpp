/*
 * Caches the sampled pitch offsets of each note by its index, so that unchanged notes are not
 * computed again on every frame. beginFrame comes first and empties the cache when the global
 * inputs change; offsets then checks the inputs of one note and refills its entry if any differ.
 */
#include "editor/predicted_pitch.h"

#include <cstring>

namespace tv::editor {

namespace {

bool sameNote(const Note& a, const Note& b) {
  if (a.Pitch != b.Pitch || a.Beat != b.Beat || a.Length != b.Length || a.Lyric != b.Lyric ||
      a.Pit.size() != b.Pit.size()) {
    return false;
  }
  for (size_t i = 0; i < a.Pit.size(); ++i) {
    if (a.Pit[i].T != b.Pit[i].T || a.Pit[i].Off != b.Pit[i].Off) return false;
  }
  return true;
}

}  // namespace

void PredictedPitchMemo::beginFrame(const VoiceParams& params, bool aiAssist) {
  // started_ forces the first call through, when params_ holds nothing to compare with yet.
  if (started_ && aiAssist == aiAssist_ && std::memcmp(&params, &params_, sizeof params) == 0) {
    return;
  }
  entries_.clear();
  params_ = params;
  aiAssist_ = aiAssist;
  started_ = true;
}

// Of the previous note only pitch, beat and length are compared; if pitchOffset comes to use more
// of it, the check must grow too. The returned reference lasts until entries_ is resized or
// cleared.
const std::array<double, kPredictedSamples>& PredictedPitchMemo::offsets(
    const std::vector<Note>& notes, size_t i, double secondsPerBeat) {
  if (entries_.size() < notes.size()) entries_.resize(notes.size());
  Entry& e = entries_[i];
  const Note& n = notes[i];
  const Note* prev = i > 0 ? &notes[i - 1] : nullptr;
  bool fresh = e.valid && e.secondsPerBeat == secondsPerBeat && sameNote(e.note, n) &&
               e.hasPrev == (prev != nullptr) &&
               (!prev || (e.prevPitch == prev->Pitch && e.prevBeat == prev->Beat &&
                          e.prevLength == prev->Length));
  if (fresh) return e.off;
  double d = n.Length * secondsPerBeat;
  for (int k = 0; k < kPredictedSamples; ++k) {
    e.off[static_cast<size_t>(k)] =
        pitchOffset(n, prev, k * d / (kPredictedSamples - 1), d, static_cast<double>(i) * 1.7);
  }
  e.valid = true;
  e.note = n;
  e.hasPrev = prev != nullptr;
  e.prevPitch = prev ? prev->Pitch : 0;
  e.prevBeat = prev ? prev->Beat : 0;
  e.prevLength = prev ? prev->Length : 0;
  e.secondsPerBeat = secondsPerBeat;
  return e.off;
}

}  // namespace tv::editor
