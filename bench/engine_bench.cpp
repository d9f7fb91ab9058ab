// The default engine against an external tool, as a user meets them: a fresh tolvarine
// process renders a 60-note song (--render, full quality, the settings' defaults) with the
// test bank, pinned to two cores. Three set-ups:
//   BuiltInCold      the built-in engine, no analyses on disk (the first run ever);
//   BuiltInStored    the built-in engine, every analysis on disk from an earlier run;
//   WorldtoolPerNote this build's worldtool installed in resamplers/: a process per note.
// The ratios asked of the default: WorldtoolPerNote ÷ BuiltInCold ≥ 3 and
// WorldtoolPerNote ÷ BuiltInStored ≥ 6 (compare the "ms" columns; per_note is ms / 60).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "banktools/makebank.h"
#include "core/model.h"
#include "core/process.h"
#include "core/project_file.h"

#include "two_cores.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSyllables = 12;

// bench/engine_bench → the build folder.
fs::path BuildDir() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}

// A song of 60 notes over kSyllables syllables (a verse and chorus repeat their words, each
// sung at different pitches and lengths), with a short rest every ten notes. The ratio
// against a tool process per note grows with the reuse: each syllable is analysed once.
tv::Project SixtyNoteSong() {
  tv::Project p = tv::NewProject();
  const double lengths[] = {0.5, 1, 0.5, 0.75, 1.5, 0.5, 1, 0.25};
  double beat = 0;
  for (int i = 0; i < 60; ++i) {
    tv::Note n = tv::MakeNote(55 + (i * 7) % 18, beat, lengths[i % 8],
                              std::string(tv::bankSyllables[(i * 7) % kSyllables]));
    beat += n.Length + (i % 10 == 9 ? 0.5 : 0);
    p.Notes.push_back(n);
  }
  p.syncActive();
  return p;
}

// A private working folder with the test bank installed and the song saved; removed at exit.
const fs::path& Workspace() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("engine_bench_" + std::to_string(getpid()));
    if (!tv::MakeTestBank((d / "voicebanks" / "test").string())) std::abort();
    tv::Project song = SixtyNoteSong();
    if (!tv::SaveProject(song, (d / "song.tvr").string())) std::abort();
    return d;
  }();
  // Registered once dir exists, so it runs before dir is destroyed.
  [[maybe_unused]] static const bool removedAtExit =
      std::atexit([] { fs::remove_all(dir); }) == 0;
  return dir;
}

bool RenderOnce(benchmark::State& state) {
  tv::ProcessOptions options;
  options.workingDir = Workspace().string();
  auto run = tv::RunProcess(
      {(BuildDir() / "src" / "cli" / "tolvarine").string(), "--render", "song.tvr", "out.wav"},
      options);
  if (!run || !run->Succeeded()) {
    state.SkipWithError(run ? run->err.c_str() : "tolvarine did not start");
    return false;
  }
  return true;
}

void RemoveStoredAnalyses() { fs::remove_all(Workspace() / "cache"); }

void InstallWorldtool(bool on) {
  const fs::path link = Workspace() / "resamplers" / "worldtool";
  fs::remove(link);
  if (!on) return;
  fs::create_directories(link.parent_path());
  fs::create_symlink(BuildDir() / "tools" / "worldtool" / "worldtool", link);
}

void Report(benchmark::State& state) { state.SetLabel("per_note = ms / 60"); }

void BM_Fresh60_BuiltInCold(benchmark::State& state) {
  PinToTwoCores();
  InstallWorldtool(false);
  for (auto _ : state) {
    state.PauseTiming();
    RemoveStoredAnalyses();
    state.ResumeTiming();
    if (!RenderOnce(state)) break;
  }
  Report(state);
}
BENCHMARK(BM_Fresh60_BuiltInCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Fresh60_BuiltInStored(benchmark::State& state) {
  PinToTwoCores();
  InstallWorldtool(false);
  RemoveStoredAnalyses();
  if (!RenderOnce(state)) return;  // the earlier run that leaves the analyses on disk
  for (auto _ : state) {
    if (!RenderOnce(state)) break;
  }
  Report(state);
}
BENCHMARK(BM_Fresh60_BuiltInStored)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Fresh60_WorldtoolPerNote(benchmark::State& state) {
  PinToTwoCores();
  InstallWorldtool(true);
  for (auto _ : state) {
    state.PauseTiming();
    RemoveStoredAnalyses();
    state.ResumeTiming();
    if (!RenderOnce(state)) break;
  }
  InstallWorldtool(false);
  Report(state);
}
BENCHMARK(BM_Fresh60_WorldtoolPerNote)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
