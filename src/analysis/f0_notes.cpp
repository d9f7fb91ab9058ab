/*
 * Converts a per-frame pitch track into notes placed in beats. F0ToNotes smooths the track, grows
 * segments around the pitch of their first frame, drops the short ones and joins neighbours of
 * equal pitch. Frame positions become seconds through the hop and beats through the tempo.
 */
#include "analysis/f0_notes.h"

#include <algorithm>
#include <cmath>

namespace tv {

namespace {

constexpr float kVoicedHz = 40.0f;
constexpr double kSameNoteSemitones = 0.85;
constexpr int kLookAheadFrames = 4;
constexpr double kMinNoteSec = 0.08;
constexpr double kMergeGapBeats = 0.15;

double midiOf(double hz) { return 12.0 * std::log2(hz / 440.0) + 69.0; }

// The limit is exclusive, and a NaN compares false, so both 40 Hz and NaN count as unvoiced.
bool voiced(float hz) { return hz > kVoicedHz; }

// Nearest integer, halves away from zero; a non-finite pitch (only from garbage input) is 0.
int64_t roundPitch(double midi) {
  // The range test keeps the cast below within what int64_t can hold.
  if (!std::isfinite(midi) || std::fabs(midi) > 1e9) return 0;
  return static_cast<int64_t>(std::round(midi));
}

}  // namespace

std::vector<float> medianSmooth(std::span<const float> a, int win) {
  if (win < 3 || static_cast<size_t>(win) > a.size()) return {a.begin(), a.end()};
  // An even win acts like the next odd one: 4 gives half = 2 and a window of five frames.
  const long half = win / 2;
  const long n = static_cast<long>(a.size());
  std::vector<float> out(a.size());
  std::vector<float> window;
  window.reserve(win);
  for (long i = 0; i < n; ++i) {
    window.assign(a.begin() + std::max(0L, i - half), a.begin() + std::min(n, i + half + 1));
    std::sort(window.begin(), window.end());
    out[i] = window[window.size() / 2];
  }
  return out;
}

double medianMidi(std::span<const float> f0) {
  std::vector<double> midis;
  for (float f : f0) {
    if (voiced(f)) midis.push_back(midiOf(f));
  }
  if (midis.empty()) return 0;
  std::sort(midis.begin(), midis.end());
  return midis[midis.size() / 2];
}

std::vector<Note> F0ToNotes(std::span<const float> f0, double hopMs, double tempo) {
  // Written as a negation so that a NaN tempo is refused too.
  if (f0.empty() || !(tempo > 0)) return {};
  const double hop = hopMs / 1000.0;
  const double spb = 60.0 / tempo;
  const std::vector<float> sm = medianSmooth(f0, 7);
  const size_t n = sm.size();
  auto near = [&](size_t i, double base) {
    return std::fabs(midiOf(sm[i]) - base) <= kSameNoteSemitones;
  };

  std::vector<Note> raw;
  size_t a = 0;
  while (a < n) {
    if (!voiced(sm[a])) {
      ++a;
      continue;
    }
    const size_t start = a;
    // The base stays fixed for the whole segment, so a slow glide is cut once it drifts more than
    // 0.85 semitones away.
    const double base = midiOf(sm[a]);
    size_t i = a;
    while (i < n) {
      if (!voiced(sm[i])) break;
      if (near(i, base)) {
        ++i;
        continue;
      }
      bool blip = false;
      // A return to the base within four frames keeps the segment going. A four-frame deviation
      // starting at i is back at i + 4 and is absorbed; a five-frame one ends the note at i.
      for (size_t j = i + 1; j <= i + kLookAheadFrames && j < n; ++j) {
        if (!voiced(sm[j])) continue;
        if (near(j, base)) {
          blip = true;
          break;
        }
      }
      if (!blip) break;
      ++i;
    }
    // Only a non-finite first frame can end a segment where it starts; step over it.
    if (i == start) i = start + 1;
    const double duration = static_cast<double>(i - start) * hop;
    // At a 10 ms hop this takes eight frames. Frames of a shorter segment are consumed, not given
    // to a neighbour.
    if (duration >= kMinNoteSec) {
      raw.push_back(Note{
          .Pitch = roundPitch(medianMidi(std::span(sm).subspan(start, i - start))),
          .Beat = static_cast<double>(start) * hop / spb,
          .Length = duration / spb,
          .Lyric = std::string(1, 'a'),
          .Pit = {},
      });
    }
    a = i;
  }

  std::vector<Note> merged;
  for (Note& note : raw) {
    // At 120 BPM a 7-frame gap is 0.14 beats and merges, while 8 frames, 0.16, do not. The joined
    // note also covers the gap: 30 + 5 + 30 frames become 1.3 beats.
    if (!merged.empty() && merged.back().Pitch == note.Pitch &&
        note.Beat - merged.back().End() < kMergeGapBeats) {
      merged.back().Length = note.End() - merged.back().Beat;
    } else {
      merged.push_back(std::move(note));
    }
  }
  return merged;
}

}  // namespace tv
