#include "transcribe/song_to_project.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "analysis/demucs.h"
#include "analysis/f0_notes.h"
#include "analysis/record_notes.h"
#include "analysis/rmvpe.h"
#include "analysis/stt.h"
#include "analysis/vad.h"
#include "audio/wav.h"
#include "core/log.h"
#include "transcribe/lyric_units.h"
#include "transcribe/pitch_line.h"
#include "transcribe/tempo_grid.h"

namespace tv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnalysisRate = 16000;  // every network after separation hears 16 kHz
constexpr int kHopSamples = 160;      // one F0 frame, 10 ms at 16 kHz
constexpr double kHopSec = 0.01;
constexpr double kPhraseMarginSec = 0.1;  // heard around each phrase, so onsets are whole
constexpr double kLegatoGapSec = 0.12;    // shorter gaps inside a phrase are sung through

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// One run of the pipeline: the result being built, the stage being timed and the time spent
// inside the networks.
class Run {
 public:
  explicit Run(const SongProgress& progress) : progress_(progress) {}
  ~Run() { endStage(); }

  void stage(std::string_view name) {
    endStage();
    stage_ = name;
    stageStart_ = Clock::now();
    if (progress_) progress_(name);
  }
  // Times fn as network work.
  template <typename Fn>
  auto model(Fn&& fn) {
    const Clock::time_point t = Clock::now();
    auto result = fn();
    out.Model_sec += secondsSince(t);
    return result;
  }
  void remark(std::string text) {
    Log("{}", text);
    out.Remarks.push_back(std::move(text));
  }

  SongProject out;

 private:
  void endStage() {
    if (stage_.empty()) return;
    Log("{} 完成，用时 {:.2f} 秒", stage_, secondsSince(stageStart_));
    stage_ = {};
  }

  const SongProgress& progress_;
  std::string_view stage_;
  Clock::time_point stageStart_;
};

// The mono mean of an interleaved stereo stem.
std::vector<double> monoOf(std::span<const float> stereo) {
  std::vector<double> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5 * (stereo[2 * i] + stereo[2 * i + 1]);
  return mono;
}

// The sung voice at 16 kHz: the file's mono mix for a solo voice, else the vocals stem.
Result<std::vector<double>> voiceOf(const SongOptions& options, Run& run) {
  auto info = ReadWAVInfo(options.Path);
  if (!info) return Error(fmt::format("读音频失败: {}", info.error().text()));
  if (info->Seconds() > kMaxSongSec) {
    return Error(fmt::format("歌曲太长（{:.0f} 分钟），最多 {:.0f} 分钟", info->Seconds() / 60,
                             kMaxSongSec / 60));
  }
  auto wav = ReadWAV(options.Path);
  if (!wav) return Error(fmt::format("读音频失败: {}", wav.error().text()));
  Log("歌曲 {}：{:.1f} 秒 {} Hz", options.Path,
      static_cast<double>(wav->Mono.size()) / static_cast<double>(wav->SampleRate),
      wav->SampleRate);
  if (options.Solo) {
    run.remark("独唱音频：不分离人声");
    return ResampleTo(wav->Mono, wav->SampleRate, kAnalysisRate);
  }
  run.stage(kStageSeparate);
  std::vector<float> mix = DemucsMix(*wav);
  *wav = {};  // the song is held once at a time: as the file, the mix, then the stems
  auto engine = run.model([] { return LoadDemucs(""); });
  if (!engine) return Error(fmt::format("加载 Demucs 失败: {}", engine.error().text()));
  auto stems = run.model([&] { return engine->Separate(mix, kDemucsSampleRate); });
  engine->Close();
  if (!stems) return Error(fmt::format("分离失败: {}", stems.error().text()));
  mix = {};
  std::vector<double> vocals = monoOf(stems->Data.at("vocals"));
  stems->Data.clear();
  return ResampleTo(vocals, kDemucsSampleRate, kAnalysisRate);
}

// Voice activity starts late on a sung onset and stops early on a held note: each phrase
// it found widens to the energy spans it overlaps, and phrases that then touch are one.
std::vector<Segment> widened(std::span<const Segment> heard, std::span<const Segment> energy) {
  std::vector<Segment> out;
  for (Segment s : heard) {
    for (const Segment& e : energy) {
      if (e.End >= s.Start && e.Start <= s.End) {
        s.Start = std::min(s.Start, e.Start);
        s.End = std::max(s.End, e.End);
      }
    }
    if (!out.empty() && s.Start <= out.back().End) {
      out.back().End = std::max(out.back().End, s.End);
    } else {
      out.push_back(s);
    }
  }
  return out;
}

// The sung phrases: voice activity when its model is present and hears something, else the
// energy detector alone.
std::vector<Segment> phrasesOf(std::span<const double> voice, Run& run) {
  run.stage(kStagePhrases);
  const std::vector<Segment> energy = EnergySegments(voice, kAnalysisRate);
  const std::string path = FindVAD();
  if (path.empty()) {
    run.remark("没有语音活动模型，按能量分段");
    return energy;
  }
  auto vad = run.model([&] { return LoadVAD(path); });
  if (!vad) {
    run.remark(fmt::format("语音活动模型加载失败（{}），按能量分段", vad.error().text()));
    return energy;
  }
  std::vector<Segment> heard;
  if (run.model([&] { return vad->Prob(voice); })) {
    heard = vad->Segments(kAnalysisRate, 0.5, 0.3, 0.2);
  }
  vad->Close();
  if (heard.empty()) {
    run.remark("语音活动模型没听到人声，按能量分段");
    return energy;
  }
  return widened(heard, energy);
}

// Sample range [first, last) of a phrase with its margins, starting on an F0 frame.
std::pair<size_t, size_t> phraseSamples(const Segment& s, size_t total) {
  const double from = std::max(0.0, s.Start - kPhraseMarginSec) * kAnalysisRate;
  const size_t first = static_cast<size_t>(from) / kHopSamples * kHopSamples;
  const size_t last = static_cast<size_t>(
      std::min(static_cast<double>(total), (s.End + kPhraseMarginSec) * kAnalysisRate));
  return {std::min(first, total), std::max(std::min(first, total), last)};
}

// A note as cut from the recording, in seconds, before the grid is known.
struct SungNote {
  Note note;  // Beat and Length in seconds until placed on the grid
  size_t phrase = 0;
};

// Notes of every phrase from its pitch; f0 receives the whole song's track (10 ms frames).
Result<std::vector<SungNote>> notesOf(std::span<const double> voice,
                                      std::span<const Segment> phrases, std::vector<float>& f0,
                                      Run& run) {
  run.stage(kStagePitch);
  auto rmvpe = run.model([] { return LoadRMVPE(FindRMVPE()); });
  if (!rmvpe) return Error(fmt::format("加载 RMVPE 失败: {}", rmvpe.error().text()));
  f0.assign(voice.size() / kHopSamples + 1, 0.0f);
  std::vector<SungNote> sung;
  for (size_t p = 0; p < phrases.size(); ++p) {
    // Plain variables: clang 14, which builds the fuzz targets, cannot capture bindings.
    const auto span = phraseSamples(phrases[p], voice.size());
    const size_t first = span.first, last = span.second;
    auto track = run.model(
        [&] { return rmvpe->ExtractF0(voice.subspan(first, last - first), kAnalysisRate); });
    if (!track) continue;  // a phrase too short for the network sings no note
    const size_t offset = first / kHopSamples;
    for (size_t k = 0; k < track->size() && offset + k < f0.size(); ++k) {
      if ((*track)[k] > 0) f0[offset + k] = (*track)[k];
    }
    const size_t phraseStart = sung.size();
    // At 60 BPM a beat is a second: the notes come out in seconds.
    for (Note& n : F0ToNotes(*track, kHopSec * 1000, 60)) {
      n.Beat += static_cast<double>(first) / kAnalysisRate;
      if (sung.size() > phraseStart) {
        Note& prev = sung.back().note;
        if (n.Beat - prev.End() < kLegatoGapSec) prev.Length = n.Beat - prev.Beat;
      }
      sung.push_back({std::move(n), p});
    }
  }
  rmvpe->Close();
  if (sung.empty()) return Error("没检测到音符");
  return sung;
}

// Places the notes on the beat grid of the song's tempo, their pitch lines following.
std::vector<Note> placeOnGrid(std::vector<SungNote>& sung, std::span<const float> f0,
                              const SongOptions& options, Run& run) {
  std::vector<double> onsets;
  for (const SungNote& s : sung) onsets.push_back(s.note.Beat);
  double tempo = options.Tempo_bpm;
  if (tempo > 0) {
    run.remark(fmt::format("速度 {:.4g} BPM（指定）", tempo));
  } else if (auto estimated = EstimateTempo(onsets)) {
    tempo = *estimated;
    run.out.TempoEstimated = true;
    run.remark(fmt::format("速度 {:.4g} BPM（由音符起点估计）", tempo));
  } else {
    tempo = 120;
    run.remark("音符太少，无法估计速度，按 120 BPM");
  }
  run.out.Tempo_bpm = tempo;
  const double grid = GridBeats(tempo);
  const double beatsPerSec = tempo / 60;
  const double shift = GridShiftSec(onsets, grid / beatsPerSec);
  if (std::fabs(shift) >= 0.005) Log("对齐节拍网格：整体移动 {:+.0f} ms", shift * 1000);

  run.out.Shift_sec = shift;

  std::vector<Note> notes;
  for (const SungNote& s : sung) {
    Note n = s.note;
    n.Unsure = PitchUnclear(f0, kHopSec, n.Beat, n.Length, n.Pitch);
    n.Beat = (n.Beat + shift) * beatsPerSec;
    n.Length *= beatsPerSec;
    notes.push_back(std::move(n));
  }
  SnapToGrid(notes, grid);
  // The pitch line is what was sung while the note now sounds, so it stays in time with the
  // recording wherever the grid moved the note's ends.
  for (Note& n : notes) {
    n.Pit = PitchLine(f0, kHopSec, n.Beat / beatsPerSec - shift, n.Length / beatsPerSec, n.Pitch);
  }
  return notes;
}

// Each phrase's recognised text spread over its notes; notes keep "a" without a model.
void addLyrics(std::span<const double> voice, std::span<const Segment> phrases,
               std::span<const SungNote> sung, std::span<Note> notes, const SongOptions& options,
               Run& run) {
  const std::string dir = FindSTTModel();
  if (dir.empty()) {
    run.remark("没有语音识别模型，歌词留作 a");
    return;
  }
  run.stage(kStageLyrics);
  auto stt = run.model([&] { return LoadSTT(dir); });
  if (!stt) {
    run.remark(fmt::format("语音识别模型加载失败（{}），歌词留作 a", stt.error().text()));
    return;
  }
  size_t first = 0;
  while (first < notes.size()) {
    size_t end = first;
    while (end < notes.size() && sung[end].phrase == sung[first].phrase) ++end;
    const auto span = phraseSamples(phrases[sung[first].phrase], voice.size());
    const size_t a = span.first, b = span.second;
    auto text = run.model([&] {
      return stt->Transcribe(voice.subspan(a, b - a), kAnalysisRate, options.Language, 14);
    });
    if (text) SpreadLyrics(LyricUnits(*text), notes.subspan(first, end - first));
    first = end;
  }
  stt->Close();
}

}  // namespace

bool SongModelsReady() { return !FindDemucs().empty() && !FindRMVPE().empty(); }

Result<SongProject> SongToProject(const SongOptions& options, const SongProgress& progress) {
  const Clock::time_point start = Clock::now();
  Run run(progress);
  auto voice = voiceOf(options, run);
  if (!voice) return voice.error();
  const std::vector<Segment> phrases = phrasesOf(*voice, run);
  if (phrases.empty()) return Error("没有检测到人声");
  run.out.Phrases = phrases.size();
  std::vector<float> f0;
  auto sung = notesOf(*voice, phrases, f0, run);
  if (!sung) return sung.error();
  std::vector<Note> notes = placeOnGrid(*sung, f0, options, run);
  addLyrics(*voice, phrases, *sung, notes, options, run);

  Project& song = run.out.Song;
  song = NewProject();
  song.Name = std::filesystem::path(options.Path).stem().string();
  song.Tempo = run.out.Tempo_bpm;
  run.out.Unsure =
      std::count_if(notes.begin(), notes.end(), [](const Note& n) { return n.Unsure; });
  song.Tracks[0].Notes = std::move(notes);
  song.Tracks[0].notesNil = false;
  song.loadActive();
  run.out.Total_sec = secondsSince(start);
  return std::move(run.out);
}

}  // namespace tv
