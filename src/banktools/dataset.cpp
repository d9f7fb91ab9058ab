/*
 * Draws random phrases from a seeded generator, renders each with the active bank and turns the
 * result into a trimmed mono WAV plus one line of phonemes and durations. MakeDataset drives it:
 * it builds a project note by note, passes the rendered bytes through pcmToFloat64 and
 * trimSilence, and keeps the phrase's row once its WAV is written. Failures gather in a FileBatch
 * while the loop goes on. The CSV comes last, built from the kept rows, so it lists no phrase
 * whose WAV failed.
 */
#include "banktools/dataset.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "audio/wav.h"
#include "bank/active_bank.h"
#include "banktools/file_batch.h"
#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/model.h"
#include "render/render_front.h"
#include "render/world_bridge.h"

namespace tv {

namespace {

namespace fs = std::filesystem;

// Each entry ends in a one-letter vowel, which the split in dsPhonemes relies on. Phrases pick
// entries by index, so reordering or extending the table changes what a given seed produces.
const char* const kDsSyllables[] = {
    "a",  "i",  "u",   "e",  "o",  "ka", "ki", "ku", "ke", "ko", "ga", "gi", "gu",  "ge",
    "go", "sa", "shi", "su", "se", "so", "za", "ji", "zu", "ze", "zo", "ta", "chi", "tsu",
    "te", "to", "da",  "de", "do", "na", "ni", "nu", "ne", "no", "ha", "hi", "fu",  "he",
    "ho", "ba", "bi",  "bu", "be", "bo", "pa", "pi", "pu", "pe", "po", "ma", "mi",  "mu",
    "me", "mo", "ya",  "yu", "yo", "ra", "ri", "ru", "re", "ro", "wa",
};
// Lengths in beats. Repeats act as weights: 0.5 is drawn three times in eight, 1 twice in eight.
const double kDsNoteLens[] = {0.5, 0.5, 0.5, 0.75, 1, 1, 1.5, 2};
// 0.020 × 44100; trimSilence takes no rate, so the margin is 20 ms just for audio at 44.1 kHz.
constexpr std::size_t kMarginSamples = 882;  // 20 ms

// Syllable to phonemes: vowels stand alone, others are consonant + vowel.
const std::map<std::string, std::vector<std::string>>& dsPhonemes() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::map<std::string, std::vector<std::string>> table = [] {
    std::map<std::string, std::vector<std::string>> t;
    const std::set<std::string> vowels = {"a", "i", "u", "e", "o"};
    for (const char* s : kDsSyllables) {
      std::string syl = s;
      if (vowels.contains(syl)) {
        t[syl] = {syl};
      } else {
        // The last letter is the vowel and what comes before it is one phoneme, however long:
        // "shi" gives "sh" and "i", "tsu" gives "ts" and "u".
        t[syl] = {syl.substr(0, syl.size() - 1), syl.substr(syl.size() - 1)};
      }
    }
    return t;
  }();
  return table;
}

// One CSV line. phs and durs run in parallel, one duration in seconds for each phoneme, so they
// must grow together.
struct row {
  std::string name;
  std::vector<std::string> phs;
  std::vector<double> durs;
};

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> dsPhonemesOf(const std::string& syllable) {
  auto it = dsPhonemes().find(syllable);
  return it == dsPhonemes().end() ? std::vector<std::string>{"a"} : it->second;
}

// a and b are the first and last samples that reach the threshold, both inclusive. An all-zero
// input has a threshold of 0, which each sample reaches, so it comes back whole.
std::vector<double> trimSilence(std::span<const double> x, double ratio) {
  std::vector<double> all(x.begin(), x.end());
  if (x.empty()) return all;
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  const double thr = ratio * peak;
  const std::size_t len = x.size();
  std::size_t a = len;
  for (std::size_t i = 0; i < len; ++i) {
    if (std::abs(x[i]) >= thr) {
      a = i;
      break;
    }
  }
  std::size_t b = a;
  // Scans back from the end and stops above a. The test comes before the decrement, so the
  // unsigned index never wraps inside the body; if nothing later is loud enough, b stays at a.
  for (std::size_t i = len; i-- > 0 && i > a;) {
    if (std::abs(x[i]) >= thr) {
      b = i;
      break;
    }
  }
  // Comparing before subtracting avoids unsigned underflow: a = 10 gives start 0, a = 3000 gives
  // 2118.
  std::size_t start = a > kMarginSamples ? a - kMarginSamples : 0;
  // end is inclusive, hence the + 1 when the result is copied out.
  std::size_t end = b + kMarginSamples < len ? b + kMarginSamples : len - 1;
  if (start >= end) return all;
  return std::vector<double>(x.begin() + static_cast<long>(start),
                             x.begin() + static_cast<long>(end) + 1);
}

std::vector<double> pcmToFloat64(std::span<const uint8_t> pcm) {
  std::vector<double> out;
  out.reserve(pcm.size() / 4);
  // Four bytes make one stereo frame, and a trailing partial frame is dropped. The low byte comes
  // first, and the cast to int16_t restores the sign: bytes 00 80 become -32768, so -1.0.
  for (std::size_t i = 0; i + 3 < pcm.size(); i += 4) {
    auto left = static_cast<int16_t>(static_cast<uint16_t>(pcm[i] | (pcm[i + 1] << 8)));
    out.push_back(left / 32768.0);
  }
  return out;
}

Status MakeDataset(const std::string& outDir, int64_t count, int64_t seed,
                   WorkProgress* progress) {
  if (count < 1) return Error("count 必须 > 0");
  const std::string wavs = (fs::path(outDir) / "wavs").string();
  // The folder is made before the bank and renderer are checked, so a run stopped by either leaves
  // an empty wavs folder; a bad count leaves nothing.
  if (Status st = MakeDirs(wavs); !st) return st.error();
  if (!ActiveBank()) return Error("没有加载 UTAU 声库");
  if (!WorldReady()) return Error("worldtool 不可用，渲染会很慢且音质差");

  // The draws run in a fixed order: note count, then syllable, length and pitch for each note. An
  // added or moved draw changes what follows it. The standard leaves the distribution's algorithm
  // open, so another standard library may give other phrases for the same seed.
  std::mt19937_64 rng(static_cast<uint64_t>(seed));
  auto draw = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::vector<row> rows;
  FileBatch batch;
  batch.files = static_cast<int>(count);
  startProgress(progress, static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const ProgressStep step(progress);
    // 4 to 10 notes.
    const int notes = 4 + draw(7);
    Project p = NewProject();
    row r;
    // The number is the item's index, so a failed item leaves a gap in the names and the later
    // ones do not shift.
    r.name = fmt::format("ds_{:05d}", i);
    double beat = 0;
    for (int k = 0; k < notes; ++k) {
      std::string syllable = kDsSyllables[draw(std::size(kDsSyllables))];
      double length = kDsNoteLens[draw(std::size(kDsNoteLens))];
      // MIDI notes 48 to 72, C3 to C5.
      int64_t pitch = 48 + draw(25);
      Note n;
      n.Pitch = pitch;
      n.Beat = beat;
      n.Length = length;
      n.Lyric = syllable;
      p.Notes.push_back(n);
      auto phs = dsPhonemesOf(syllable);
      for (const auto& ph : phs) {
        r.phs.push_back(ph);
        // Counts half a second per beat and splits the note evenly: "ka" over 1 beat gives 0.25 s
        // to each of its two phonemes.
        r.durs.push_back(0.5 * length / static_cast<double>(phs.size()));
      }
      beat += length;
    }
    p.syncActive();
    Result<RenderedAudio> pcm = SynthesizeFull(p, "female");
    const std::string file = r.name + ".wav";
    if (!pcm) {
      batch.Fail(file, pcm.error());
    } else if ((*pcm)->empty()) {
      batch.Fail(file, Error("渲染失败"));
    } else {
      auto samples = trimSilence(pcmToFloat64(**pcm), 0.01);
      // The row is kept after the write succeeds, so the CSV and the folder agree.
      if (Status st = WriteWAVFloat((fs::path(wavs) / file).string(), samples, 44100); st) {
        rows.push_back(std::move(r));
      } else {
        batch.Fail(file, st.error());
      }
    }
    if ((i + 1) % 50 == 0) Log("  {}/{}（失败 {}）", i + 1, count, batch.failed);
  }

  std::string csv = "name,ph_seq,ph_dur\n";
  std::set<std::string> phonemes;
  double total_sec = 0;
  for (const row& r : rows) {
    std::vector<std::string> durs;
    for (double d : r.durs) {
      durs.push_back(fmt::format("{:.4f}", d));
      // Sums the note durations, not the lengths of the trimmed WAVs, which is why the log calls
      // it approximate.
      total_sec += d;
    }
    csv += r.name + "," + join(r.phs, " ") + "," + join(durs, " ") + "\n";
    // The set drops repeats and sorts the phonemes for the summary.
    phonemes.insert(r.phs.begin(), r.phs.end());
  }
  // The CSV is written even when items failed, and an error here takes precedence over theirs.
  if (Status st = WriteFileAtomic((fs::path(outDir) / "transcriptions.csv").string(), csv); !st) {
    return st.error();
  }
  Log("");
  Log("数据集完成：{} 条 / 失败 {}", rows.size(), batch.failed);
  Log("  目录: {}", outDir);
  Log("  音频: 约 {:.1f} 分钟", total_sec / 60);
  Log("  音素: {} 种 → {}", phonemes.size(),
      join(std::vector<std::string>(phonemes.begin(), phonemes.end()), " "));
  return batch.Outcome();
}

}  // namespace tv
