// Memory of the heavy paths, each case in a forked child so that peaks do not mix (the child's
// peak resident memory comes back through wait4):
// - an hour of song sung by the test bank through the built-in vocoder, as 1 000, 10 000 and
//   30 000 notes: the peak must stay flat (within 20 %) and under 1 GB;
// - the same hour exported as the editor does (through the mixer, also with two tracks and
//   their stems, and by the built-in voice), WAV files written: under 1 GB for one track;
// - --demucs on a 10-minute stereo song with the test separation graph: under 1.2 GB;
// - 2 000 warm-up renders in one process, one note changed each time, with this build's
//   worldtool as an external tool: resident memory levels off, no descriptor or temporary file
//   is left behind.
// Counters ending in _MB are mebibytes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>

#include "audio/wav.h"
#include "bank/active_bank.h"
#include "bank/voicebank.h"
#include "banktools/makebank.h"
#include "core/model.h"
#include "core/settings.h"
#include "render/render_front.h"
#include "render/temp_folder.h"
#include "render/world_bridge.h"
#include "support/proc_status.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

// A private folder for one benchmark, removed when it ends.
struct BenchDir {
  fs::path path = fs::temp_directory_path() / ("tv_memory_bench_" + std::to_string(getpid()) + "_" +
                                               std::to_string(std::rand()));
  BenchDir() { fs::create_directories(path); }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The test bank in folder, sung by the built-in vocoder (no external tool is looked for);
// false, with the benchmark skipped, when it could not be written.
bool writeTestBank(const std::string& folder, benchmark::State& state) {
  if (!tv::MakeTestBank(folder)) {
    state.SkipWithError("test bank not written");
    return false;
  }
  unsetenv("TOLVARINE_WORLD");
  return true;
}

// Runs work in a forked child; its peak resident memory in bytes, or 0 when it did not end
// with status 0.
size_t childPeakBytes(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) _exit(work());
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

const char* const kLyrics[] = {"a", "ka", "shi", "su", "te", "no", "ha", "mi", "ra", "yo"};

// An hour (less the render's 0.6 s tail) of `count` equal notes at 120 BPM.
tv::Project hourOfNotes(int count) {
  tv::Project p = tv::NewProject();
  const double beats = 2 * (3600 - 0.6);
  for (int i = 0; i < count; ++i) {
    tv::Note n;
    n.Pitch = 55 + (i * 7) % 15;
    n.Beat = beats * i / count;
    n.Length = beats / count;
    n.Lyric = kLyrics[i % 10];
    p.Notes.push_back(n);
  }
  return p;
}

// Peak memory of one full-quality render of an hour of song, as 1 000, 10 000 and 30 000
// notes, with the built-in vocoder (no external tool is looked for).
void BM_RenderPeakMemoryHour(benchmark::State& state) {
  BenchDir dir;
  const std::string bankDir = (dir.path / "bank").string();
  if (!writeTestBank(bankDir, state)) return;
  const int counts[] = {1000, 10000, 30000};
  size_t peaks[3] = {};
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      peaks[k] = childPeakBytes([&] {
        auto bank = tv::LoadVoicebank(bankDir);
        if (!bank) return 2;
        tv::SetActiveBank(*bank);
        const tv::Project song = hourOfNotes(counts[k]);
        auto pcm = tv::SynthesizeFull(song, "female");
        return pcm && (*pcm)->size() == static_cast<size_t>(3600 * 44100) * 4 ? 0 : 3;
      });
      if (peaks[k] == 0) {
        state.SkipWithError("a render failed");
        return;
      }
    }
  }
  const size_t low = *std::min_element(peaks, peaks + 3);
  const size_t high = *std::max_element(peaks, peaks + 3);
  state.counters["peak_1k_MB"] = static_cast<double>(peaks[0]) / kMiB;
  state.counters["peak_10k_MB"] = static_cast<double>(peaks[1]) / kMiB;
  state.counters["peak_30k_MB"] = static_cast<double>(peaks[2]) / kMiB;
  state.counters["spread"] = static_cast<double>(high) / static_cast<double>(low);  // ≤ 1.2
}
BENCHMARK(BM_RenderPeakMemoryHour)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Peak memory of an hour of song (1 000 notes) exported as the editor does: rendered at full
// quality and written as a WAV, through the mixer (one track with its fader moved), through
// the mixer with two tracks and a WAV per track (each track is held while the mix is made:
// 4 bytes per sample per track, and the mix), and by the built-in voice (no bank).
void BM_ExportPeakMemoryHour(benchmark::State& state) {
  BenchDir dir;
  const std::string bankDir = (dir.path / "bank").string();
  if (!writeTestBank(bankDir, state)) return;
  const std::string wav = (dir.path / "song.wav").string();
  auto exported = [&](bool bank, int tracks) {
    return childPeakBytes([&] {
      if (bank) {
        auto loaded = tv::LoadVoicebank(bankDir);
        if (!loaded) return 2;
        tv::SetActiveBank(*loaded);
      }
      tv::Project song = hourOfNotes(1000);
      song.Tracks[0].VolumeDb = -1;
      if (tracks == 2) {
        song.syncActive();
        tv::Track second = song.Tracks[0];
        for (tv::Note& n : second.Notes) n.Pitch += 4;
        song.Tracks.push_back(second);
      }
      if (tracks < 2) {  // the editor's export without a WAV per track
        auto pcm = tv::SynthesizeFull(song, "female");
        return pcm && tv::WriteWAV(wav, **pcm, 44100) ? 0 : 3;
      }
      auto mixed = tv::SynthesizeFullWithStems(song, "female");
      if (!mixed || mixed->stems.size() != static_cast<size_t>(tracks)) return 3;
      if (!tv::WriteWAV(wav, mixed->mix, 44100)) return 4;
      for (const tv::TrackStem& stem : mixed->stems) {
        if (!tv::WriteWAV(wav + std::to_string(stem.track), stem.audio, 44100)) return 4;
      }
      return 0;
    });
  };
  size_t mixer = 0, twoTracks = 0, builtIn = 0;
  for (auto _ : state) {
    mixer = exported(true, 1);
    twoTracks = exported(true, 2);
    builtIn = exported(false, 0);
    if (mixer == 0 || twoTracks == 0 || builtIn == 0) {
      state.SkipWithError("an export failed");
      return;
    }
  }
  state.counters["one_track_MB"] = static_cast<double>(mixer) / kMiB;        // ≤ 1024
  state.counters["two_tracks_stems_MB"] = static_cast<double>(twoTracks) / kMiB;
  state.counters["built_in_voice_MB"] = static_cast<double>(builtIn) / kMiB;  // ≤ 1024
}
BENCHMARK(BM_ExportPeakMemoryHour)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Peak memory of --demucs (the real program) on a 10-minute 44.1 kHz stereo song.
void BM_DemucsPeakMemory10min(benchmark::State& state) {
  const fs::path model = TV_BINARY_DIR "/test-models/analysis_models/htdemucs.onnx";
  const fs::path program = TV_BINARY_DIR "/src/cli/tolvarine";
  if (!fs::exists(model) || !fs::exists(program)) {
    state.SkipWithError("test separation graph or program not built");
    return;
  }
  BenchDir dir;
  const size_t frames = 600 * 44100;
  {
    std::vector<double> song(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / 44100;
      song[2 * i] = 0.3 * std::sin(2 * M_PI * 220 * t);
      song[2 * i + 1] = 0.3 * std::sin(2 * M_PI * 330 * t);
    }
    if (!tv::WriteWAVInterleaved(dir.path / "song.wav", song, 44100)) {
      state.SkipWithError("song not written");
      return;
    }
  }
  size_t peak = 0;
  for (auto _ : state) {
    peak = childPeakBytes([&] {
      // The program finds ONNX Runtime under runtime/ of the repository.
      if (chdir(TV_SOURCE_DIR) != 0) return 2;
      setenv("TOLVARINE_DEMUCS", model.c_str(), 1);
      const std::string in = (dir.path / "song.wav").string();
      const std::string out = (dir.path / "stems").string();
      execl(program.c_str(), program.c_str(), "--demucs", in.c_str(), out.c_str(), nullptr);
      return 3;
    });
    if (peak == 0 || !fs::exists(dir.path / "stems/vocals.wav")) {
      state.SkipWithError("--demucs failed");
      return;
    }
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / kMiB;  // ≤ 1228.8
}
BENCHMARK(BM_DemucsPeakMemory10min)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

size_t filesIn(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return ec ? 0 : static_cast<size_t>(std::distance(it, fs::directory_iterator{}));
}

size_t openDescriptors() { return filesIn("/proc/self/fd"); }

// The editor's warm-up pattern: 2 000 renders of a 16-note song, each after changing one note,
// through the mix cache, with this build's worldtool as the external tool (so every changed
// note goes through temporary files and a child process).
void BM_WarmUpSoak2000(benchmark::State& state) {
  const fs::path tool = TV_BINARY_DIR "/tools/worldtool/worldtool";
  if (!fs::exists(tool)) {
    state.SkipWithError("worldtool of this build not found");
    return;
  }
  BenchDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path);
  fs::create_directories("resamplers");
  fs::create_symlink(tool, "resamplers/worldtool");
  tv::FindWorldTool();
  if (!tv::MakeTestBank("bank")) {
    state.SkipWithError("test bank not written");
    return;
  }
  auto bank = tv::LoadVoicebank("bank");
  tv::SetActiveBank(*bank);
  tv::AppSettings().FastRender = true;
  tv::ClearMixCache();
  tv::ClearWorldCache();
  tv::Project song = tv::NewProject();
  for (int i = 0; i < 16; ++i) {
    song.Notes.push_back(tv::MakeNote(57 + (i * 5) % 12, i * 0.5, 0.5, kLyrics[i % 10]));
  }
  const std::string temp = tv::ProcessTempDir().value_or("");
  double rss100 = 0, rss1000 = 0, rss2000 = 0;
  size_t fdsBefore = 0, fdsAfter = 0;
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) {
      if (i == 100) {
        rss100 = static_cast<double>(tv::test::ResidentBytes()) / kMiB;
        fdsBefore = openDescriptors();
      }
      song.Notes[static_cast<size_t>(i % 16)].Pitch = 55 + (i * 7) % 17;
      if (!tv::Synthesize(song, "female")) {
        state.SkipWithError("a render failed");
        break;
      }
      if (i == 999) rss1000 = static_cast<double>(tv::test::ResidentBytes()) / kMiB;
    }
    rss2000 = static_cast<double>(tv::test::ResidentBytes()) / kMiB;
    fdsAfter = openDescriptors();
  }
  state.counters["rss_at_100_MB"] = rss100;
  state.counters["rss_at_1000_MB"] = rss1000;
  state.counters["rss_at_2000_MB"] = rss2000;
  state.counters["fds_gained"] = static_cast<double>(fdsAfter) - static_cast<double>(fdsBefore);
  state.counters["temp_files_left"] = static_cast<double>(filesIn(temp));
  tv::SetActiveBank(nullptr);
  tv::ClearMixCache();
  tv::ClearWorldCache();
  fs::current_path(previous);
  tv::FindWorldTool();
}
BENCHMARK(BM_WarmUpSoak2000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
