/*
 * Lays a song out on the model's frame grid and divides each note's frames among its phonemes.
 * planNotes comes first, turning beats into frames and gaps into rests. Its entries then go either
 * to assignDurations, which uses fixed consonant lengths, or to splitPredictedDurations, which
 * follows a model's predictions. Both give every phoneme of a sounding note at least one frame.
 */
#include "diffsinger/ds_plan.h"

#include <algorithm>
#include <cmath>

namespace tv {

namespace {

// Notes longer than this many frames are not representable; the pipeline rejects such
// totals before allocating anything.
constexpr double kMaxNoteFrames = 1e12;

}  // namespace

// 440 Hz gives 69 and 880 Hz gives 81; 0 Hz gives minus infinity.
double hzToMidi(double hz) { return 12.0 * std::log2(hz / 440.0) + 69.0; }

// Half a beat at 0.5 s per beat, 44100 Hz and a hop of 512 is 21.53 frames, rounded to 22.
int64_t noteFrames(double lengthBeats, double spb, const DSConfig& cfg) {
  double frames = std::round(
      lengthBeats * spb * (static_cast<double>(cfg.SampleRate) / static_cast<double>(cfg.HopSize)));
  if (!(frames >= 1)) return 1;  // also catches NaN
  // Capped before the cast, since converting a double beyond the int64_t range is undefined.
  return static_cast<int64_t>(std::min(frames, kMaxNoteFrames));
}

DSPlan planNotes(const DSConfig& cfg, const DSPhonemeDict& dict, const Project& proj, double spb) {
  // The frame nearest a beat; before the song start (or not a number) is frame 0.
  auto frameAt = [&](double beat) -> int64_t {
    double frames = std::round(
        beat * spb * (static_cast<double>(cfg.SampleRate) / static_cast<double>(cfg.HopSize)));
    if (!(frames > 0)) return 0;
    return static_cast<int64_t>(std::min(frames, kMaxNoteFrames));
  };
  DSPlan plan;
  plan.notes.reserve(proj.Notes.size());
  int64_t cursor = 0;  // where the next note would start when sung right after the last
  for (const Note& note : proj.Notes) {
    DSNote n;
    n.Phonemes = dict.Convert(note.Lyric);
    // Every entry needs at least one phoneme: assignDurations takes n - 1 as an index.
    if (n.Phonemes.empty()) n.Phonemes = {"SP"};
    n.PitchHz = midiToHz(static_cast<double>(note.Pitch));
    n.Lyric = note.Lyric;
    const int64_t start = frameAt(note.Beat);
    // A gap becomes a rest: with the cursor at 40 and a start at 60, 20 frames of "SP".
    if (start > cursor) {
      // The rest holds the pitch around it, so the pitch curve has nothing to jump over.
      double restHz = plan.notes.empty() ? n.PitchHz : plan.notes.back().PitchHz;
      plan.notes.push_back(DSNote{{"SP"}, start - cursor, restHz, "", true});
      plan.totalFrames += start - cursor;
      cursor = start;
    }
    // Rounding both ends rather than the length stops drift: notes of 10.4 frames start at 0, 10,
    // 21 and 31. A note that overlaps the last one starts late, at the cursor, and keeps its full
    // length.
    n.Frames = start == cursor ? std::max<int64_t>(1, frameAt(note.End()) - start)
                               : noteFrames(note.Length, spb, cfg);
    cursor += n.Frames;
    plan.totalFrames += n.Frames;
    plan.notes.push_back(std::move(n));
  }
  return plan;
}

PhonemeDurations assignDurations(const DSPhonemeDict& dict, const std::vector<DSNote>& plan) {
  PhonemeDurations out;
  for (const DSNote& note : plan) {
    size_t n = note.Phonemes.size();
    // The last vowel takes the frames left over, or the last phoneme when there is no vowel.
    size_t target = n - 1;
    for (size_t k = n; k-- > 0;) {
      if (dict.IsVowel(note.Phonemes[k])) {
        target = k;
        break;
      }
    }
    std::vector<int64_t> durations(n, 0);
    int64_t remain = note.Frames;
    for (size_t k = 0; k < n; ++k) {
      if (k == target) continue;
      // For "sh ir" over 20 frames, sh gets 3 and ir 17. Silences beside the target get nothing.
      int64_t share = DSPhonemeDict::IsSilence(note.Phonemes[k]) ? 0 : (remain < 4 ? 1 : 3);
      durations[k] = share;
      remain -= share;
    }
    // In a very short note the sum can exceed its frames: "k a" over 1 frame gives 1 and 1.
    durations[target] = std::max<int64_t>(remain, 1);
    out.phonemes.insert(out.phonemes.end(), note.Phonemes.begin(), note.Phonemes.end());
    out.durations.insert(out.durations.end(), durations.begin(), durations.end());
  }
  return out;
}

std::vector<int64_t> splitPredictedDurations(const std::vector<float>& predictions,
                                             const std::vector<DSNote>& plan) {
  std::vector<int64_t> out;
  out.reserve(predictions.size());
  size_t next = 0;
  for (const DSNote& note : plan) {
    int64_t n = static_cast<int64_t>(note.Phonemes.size());
    std::vector<double> p(static_cast<size_t>(n), 0.0);
    // next runs on across notes; phonemes past the last prediction count as 0.
    for (int64_t k = 0; k < n && next < predictions.size(); ++k) p[k] = predictions[next++];
    double sum = 0;
    for (double v : p) {
      if (v > 0) sum += v;
    }
    if (!(sum > 0)) {  // all predictions zero or negative (or not numbers): equal shares
      std::fill(p.begin(), p.end(), 1.0);
      sum = static_cast<double>(n);
    }
    // At least one frame per phoneme, even when the note is shorter than that.
    int64_t total = std::max(note.Frames, n);
    int64_t used = 0;
    for (int64_t k = 0; k + 1 < n; ++k) {
      double share = std::round(p[k] / sum * static_cast<double>(total));
      int64_t d = std::isfinite(share) ? static_cast<int64_t>(std::clamp(share, -1e15, 1e15)) : 1;
      d = std::max<int64_t>(d, 1);
      // Leaves one frame for each phoneme still to come: of 10 frames for three phonemes, the
      // first gets at most 8.
      d = std::min<int64_t>(d, total - used - (n - 1 - k));
      d = std::max<int64_t>(d, 1);
      used += d;
      out.push_back(d);
    }
    // The last phoneme takes the remainder, so rounding never changes the total: predictions 1 and
    // 3 over 20 frames give 5 and 15.
    out.push_back(std::max<int64_t>(total - used, 1));
  }
  return out;
}

std::vector<int64_t> tokenIDs(const std::optional<PhonemeTable>& table,
                              const std::vector<std::string>& phonemes) {
  // Without a table the list is empty, not one 0 per phoneme.
  if (!table) return {};
  auto ap = table->find("AP");
  int64_t fallback = ap == table->end() ? 0 : ap->second;
  std::vector<int64_t> ids;
  ids.reserve(phonemes.size());
  for (const std::string& ph : phonemes) {
    auto it = table->find(ph);
    ids.push_back(it == table->end() ? fallback : it->second);
  }
  return ids;
}

}  // namespace tv
