// Song to project: the pipeline's own work (reading, resampling, segmentation, note cutting,
// pitch lines, grid, lyrics) against the time inside the networks, for a 3-minute song sung
// by the formant voice over a bass line. The networks are the stand-ins the tests generate
// (an FIR high-pass as the separator, a spectral-peak pitch tracker, a fixed-text recogniser)
// plus the real Silero VAD; real separation and pitch models cost far more, so the share of
// the pipeline's own work only shrinks with them. Run from the repository root (scripts/bench).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "audio/wav.h"
#include "render/formant.h"
#include "transcribe/song_to_project.h"

namespace {

namespace fs = std::filesystem;

// 45 phrases of four notes with a two-beat rest, at 120 BPM: 180 s.
std::vector<tv::Note> longMelody() {
  std::vector<tv::Note> notes;
  const int64_t pitches[] = {60, 62, 64, 65, 67, 65, 64, 62};
  for (int phrase = 0; phrase < 45; ++phrase) {
    for (int k = 0; k < 4; ++k) {
      notes.push_back(tv::MakeNote(pitches[(phrase + k) % 8], phrase * 8 + 1 + k * 1.5, 1.5, "a"));
    }
  }
  return notes;
}

void BM_SongToProject3Minutes(benchmark::State& state) {
  const fs::path root = fs::current_path();
  const fs::path made = fs::path(TV_BINARY_DIR) / "test-models/song_models";
  char pattern[] = "/tmp/tv-song-bench-XXXXXX";
  const fs::path work = mkdtemp(pattern);
  fs::create_directories(work / "models/demucs");
  fs::copy_file(made / "rmvpe.onnx", work / "models/rmvpe.onnx");
  fs::copy_file(made / "htdemucs.onnx", work / "models/demucs/htdemucs.onnx");
  fs::copy(made / "sensevoice", work / "models/sensevoice");
  fs::copy_file(root / "runtime/silero_vad.onnx", work / "models/silero_vad.onnx");
  setenv("TOLVARINE_ORT", (root / "runtime/libonnxruntime.so").c_str(), 1);

  tv::Project p = tv::NewProject();
  p.Notes = longMelody();
  const std::vector<uint8_t> pcm = tv::synthesizeFormant(p, "");
  std::vector<double> song(pcm.size() / 4);
  for (size_t i = 0; i < song.size(); ++i) {
    const double voice = static_cast<int16_t>(pcm[4 * i] | pcm[4 * i + 1] << 8) / 32768.0;
    song[i] = 0.6 * voice + 0.35 * std::sin(2 * std::numbers::pi * 82.4 * i / 44100.0);
  }
  const std::string wav = (work / "song.wav").string();
  if (!tv::WriteWAVFloat(wav, song, 44100)) state.SkipWithError("cannot write the song");
  fs::current_path(work);

  double total = 0, model = 0;
  size_t notes = 0;
  for (auto _ : state) {
    auto got = tv::SongToProject({.Path = wav});
    if (!got) {
      state.SkipWithError(got.error().text().c_str());
      break;
    }
    total += got->Total_sec;
    model += got->Model_sec;
    notes = got->Song.Notes.size();
  }
  fs::current_path(root);
  fs::remove_all(work);
  const double runs = static_cast<double>(state.iterations());
  state.counters["song_s"] = static_cast<double>(song.size()) / 44100;
  state.counters["notes"] = static_cast<double>(notes);
  state.counters["models_s"] = model / runs;
  state.counters["pipeline_own_s"] = (total - model) / runs;
  state.counters["own_share_pct"] = total > 0 ? 100 * (total - model) / total : 0;
}
BENCHMARK(BM_SongToProject3Minutes)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
