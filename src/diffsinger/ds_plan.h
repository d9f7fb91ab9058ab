// From notes to the mel-frame grid: each note's phonemes, its length in whole frames and
// its pitch, then a duration in frames for every phoneme, by rule or from the duration
// model's predictions. One frame is HopSize samples at SampleRate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"
#include "diffsinger/ds_config.h"
#include "diffsinger/ds_dict.h"
#include "render/params.h"  // midiToHz

namespace tv {

struct DSNote {
  std::vector<std::string> Phonemes;  // never empty
  int64_t Frames = 1;                 // at least 1
  double PitchHz = 0;
  std::string Lyric;  // kept for diagnostics
  bool Rest = false;  // a silence planned for a gap between notes, not a note of the track
};

struct DSPlan {
  std::vector<DSNote> notes;  // the track's notes in order, with rests for the gaps
  int64_t totalFrames = 0;    // sum of the notes' frames
};

// The frame count of a note of lengthBeats at spb seconds per beat, at least 1.
int64_t noteFrames(double lengthBeats, double spb, const DSConfig& cfg);
// The track's notes on the frame grid, each starting on the frame nearest its beat: a gap
// before a note (also before the first) becomes a rest of "SP" lasting the gap, and a note
// ends on the frame nearest its end. A note that starts before the previous one ends follows
// it directly and keeps its own length.
DSPlan planNotes(const DSConfig& cfg, const DSPhonemeDict& dict, const Project& proj, double spb);

struct PhonemeDurations {
  std::vector<std::string> phonemes;  // all notes' phonemes, in order
  std::vector<int64_t> durations;     // frames, one per phoneme
};

// The rule: consonants take 3 frames (1 in short notes), silences 0, the note's last vowel
// (or last phoneme) the rest, at least 1.
PhonemeDurations assignDurations(const DSPhonemeDict& dict, const std::vector<DSNote>& plan);

// Whole-frame durations from per-phoneme predictions (any scale; only ratios within a note
// count). Each note gets max(Frames, phonemes) frames and every phoneme at least one.
std::vector<int64_t> splitPredictedDurations(const std::vector<float>& predictions,
                                             const std::vector<DSNote>& plan);

// Ids of phonemes in a bank table; unknown ones take the id of "AP", or 0. No table: none.
std::vector<int64_t> tokenIDs(const std::optional<PhonemeTable>& table,
                              const std::vector<std::string>& phonemes);

// Fractional MIDI number of a frequency.
double hzToMidi(double hz);

}  // namespace tv
