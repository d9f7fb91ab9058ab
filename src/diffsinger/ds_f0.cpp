/*
 * Turns a note plan into per-frame pitch curves in Hz and converts between Hz and the MIDI numbers
 * the pitch model works in. The expressive curve walks the plan and the project's notes side by
 * side, where rests consume frames but no project note. Unsung frames are marked by 0 in both
 * units.
 */
#include "diffsinger/ds_f0.h"

#include <algorithm>
#include <cmath>

namespace tv {

// The length is the sum of the notes' frames; totalFrames only reserves memory.
std::vector<float> flatF0(const std::vector<DSNote>& plan, int64_t totalFrames) {
  std::vector<float> f0;
  f0.reserve(static_cast<size_t>(std::max<int64_t>(totalFrames, 0)));
  for (const DSNote& note : plan)
    f0.insert(f0.end(), note.Frames, static_cast<float>(note.PitchHz));
  return f0;
}

std::vector<float> buildF0Expressive(const std::vector<DSNote>& plan, const Project& proj,
                                     int64_t totalFrames, const DSConfig& cfg,
                                     const PitchOffsetFn& offset) {
  std::vector<float> f0(static_cast<size_t>(std::max<int64_t>(totalFrames, 0)), 0.0f);
  const double frameSec = static_cast<double>(cfg.HopSize) / static_cast<double>(cfg.SampleRate);
  // Above the Nyquist frequency a pitch only aliases; an absurd drawn bend would otherwise
  // reach infinity and leave the vocoder's whole output non-finite, so the song came out
  // silent.
  const double nyquist = static_cast<double>(cfg.SampleRate) / 2;
  size_t cursor = 0;
  size_t i = 0;  // the project note the next plan entry that is no rest sings
  for (const DSNote& planned : plan) {
    if (planned.Rest) {
      for (int64_t k = 0; k < planned.Frames && cursor < f0.size(); ++k, ++cursor) {
        f0[cursor] = static_cast<float>(std::min(planned.PitchHz, nyquist));
      }
      continue;
    }
    // Leaves the remaining frames to the fill below.
    if (i >= proj.Notes.size()) break;
    const Note& note = proj.Notes[i];
    // The previous project note, even when the plan has a rest in between.
    const Note* prev = i > 0 ? &proj.Notes[i - 1] : nullptr;
    const int64_t d = planned.Frames;
    const double durSec = static_cast<double>(d) * frameSec;
    // A phase per note index (0, 1.7, 3.4) keeps neighbouring notes from bending in step.
    const double phase = static_cast<double>(i) * 1.7;
    ++i;
    for (int64_t k = 0; k < d && cursor < f0.size(); ++k, ++cursor) {
      double semis = offset(note, prev, static_cast<double>(k) * frameSec, durSec, phase);
      // The bend is added in semitones before the conversion: pitch 60 with an offset of 12 gives
      // 523.25 Hz.
      f0[cursor] =
          static_cast<float>(std::min(midiToHz(static_cast<double>(note.Pitch) + semis), nyquist));
    }
  }
  // Requiring a written frame keeps the read of cursor - 1 in range; with none, the curve stays 0.
  for (; cursor > 0 && cursor < f0.size(); ++cursor) f0[cursor] = f0[cursor - 1];
  return f0;
}

NoteInfos noteInfos(const std::vector<DSNote>& plan) {
  NoteInfos out;
  for (const DSNote& note : plan) {
    float midi = static_cast<float>(hzToMidi(note.PitchHz));
    out.infos.push_back({midi, note.Rest, note.Frames});
    out.note_midi.push_back(midi);
    out.note_rest.push_back(note.Rest ? 1 : 0);
    out.note_dur.push_back(note.Frames);
  }
  return out;
}

std::vector<float> f0ToMidiFrames(const std::vector<float>& f0, int64_t totalFrames) {
  std::vector<float> midi(static_cast<size_t>(std::max<int64_t>(totalFrames, 0)), 0.0f);
  for (size_t i = 0; i < midi.size() && i < f0.size(); ++i) {
    // The threshold keeps the logarithm away from 0 Hz, where it is minus infinity.
    if (f0[i] > 1.0f) midi[i] = static_cast<float>(hzToMidi(f0[i]));
  }
  return midi;
}

std::vector<float> midiFramesToF0(std::span<const float> midi) {
  std::vector<float> hz(midi.size(), 0.0f);
  for (size_t i = 0; i < midi.size(); ++i) {
    // Here the threshold is a MIDI number, so exactly 1 also becomes 0.
    if (midi[i] > 1.0f) hz[i] = static_cast<float>(midiToHz(midi[i]));
  }
  return hz;
}

}  // namespace tv
