// Vocoder costs: analysis + synthesis of 0.8 s at 44.1 kHz on one core (and each stage),
// the per-note cost of a shift + stretch of a 0.6 s sample to 1.0 s, in process with the
// analysis cached versus one worldtool process per note, and a 60-note song on the test bank
// rendered cold (no caches) and again (mix cache) on two cores. Ratios: compare the
// "per_note" times; "x_realtime" counters are audio seconds per second of CPU.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <unistd.h>
#include <vector>

#include "audio/wav.h"
#include "bank/active_bank.h"
#include "bank/voicebank.h"
#include "render/bank_render.h"
#include "banktools/makebank.h"
#include "core/model.h"
#include "core/process.h"
#include "render/render_front.h"
#include "render/world_bridge.h"
#include "world/analysis.h"
#include "world/cheaptrick.h"
#include "world/d4c.h"
#include "world/harvest.h"
#include "world/note_render.h"
#include "world/synthesis.h"

#include "two_cores.h"

namespace {

constexpr int kFs = 44100;

// A sung vowel: pulse train with vibrato through two resonances, a little breath noise.
std::vector<double> SungVowel(double seconds) {
  std::vector<double> x(static_cast<std::size_t>(seconds * kFs), 0.0);
  double phase = 0;
  unsigned seed = 1;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = static_cast<double>(i) / kFs;
    phase += 220 * std::pow(2.0, 0.3 * std::sin(2 * std::numbers::pi * 5.5 * t) / 12) / kFs;
    seed = seed * 1664525u + 1013904223u;
    x[i] = 0.01 * (static_cast<double>(seed >> 8) / (1u << 24) - 0.5);
    if (phase >= 1) {
      phase -= 1;
      x[i] += 1;
    }
  }
  for (double centre : {700.0, 1200.0}) {
    double r = std::exp(-std::numbers::pi * 80.0 / kFs);
    double a1 = -2 * r * std::cos(2 * std::numbers::pi * centre / kFs), a2 = r * r, y1 = 0, y2 = 0;
    for (double& v : x) {
      double y = v - a1 * y1 - a2 * y2;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  for (double& v : x) v *= 0.5 / peak;
  return x;
}

void SetRealtime(benchmark::State& state, double seconds) {
  state.counters["x_realtime"] = benchmark::Counter(
      seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_AnalysisSynthesis0_8s(benchmark::State& state) {
  const auto x = SungVowel(0.8);
  for (auto _ : state) {
    auto a = tv::world::Analyze(x, kFs);
    benchmark::DoNotOptimize(tv::world::Synthesize(a));
  }
  SetRealtime(state, 0.8);
}
BENCHMARK(BM_AnalysisSynthesis0_8s)->Unit(benchmark::kMillisecond);

void BM_Harvest0_8s(benchmark::State& state) {
  const auto x = SungVowel(0.8);
  for (auto _ : state) benchmark::DoNotOptimize(tv::world::Harvest(x, kFs));
  SetRealtime(state, 0.8);
}
BENCHMARK(BM_Harvest0_8s)->Unit(benchmark::kMillisecond);

void BM_CheapTrickD4C0_8s(benchmark::State& state) {
  const auto x = SungVowel(0.8);
  const auto f0 = tv::world::Harvest(x, kFs);
  const std::size_t n = tv::world::EnvelopeFftSize(kFs, tv::world::kDefaultF0FloorHz);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tv::world::CheapTrick(x, kFs, f0, n));
    benchmark::DoNotOptimize(tv::world::D4C(x, kFs, f0, n));
  }
}
BENCHMARK(BM_CheapTrickD4C0_8s)->Unit(benchmark::kMillisecond);

void BM_Synthesis0_8s(benchmark::State& state) {
  const auto a = tv::world::Analyze(SungVowel(0.8), kFs);
  for (auto _ : state) benchmark::DoNotOptimize(tv::world::Synthesize(a));
  SetRealtime(state, 0.8);
}
BENCHMARK(BM_Synthesis0_8s)->Unit(benchmark::kMillisecond);

const std::vector<tv::CurvePoint> kCurve = {{0.0, -1.0}, {0.2, 0.0}, {0.8, 0.3}, {1.0, 0.0}};

void BM_NoteInProcessCached(benchmark::State& state) {
  // The fast mode, as the process benchmark below and the bridge by default.
  const auto source = tv::world::PrepareNoteSource(SungVowel(0.6), kFs, true);
  double hz = 200;
  for (auto _ : state) {
    auto y = tv::world::RenderNote(source, hz, 1.0, kCurve);
    benchmark::DoNotOptimize(y);
    hz = hz < 400 ? hz * 1.05 : 200;  // a different pitch per note
  }
  state.SetLabel("per_note");
}
BENCHMARK(BM_NoteInProcessCached)->Unit(benchmark::kMillisecond);

// This build's worldtool (bench/NAME → tools/worldtool/worldtool).
std::string ThisBuildsWorldtool() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "tools" / "worldtool" / "worldtool").string();
}

// FindWorldTool from an empty folder: no external tool, so the built-in engine sings.
void UseBuiltInEngine() {
  auto previous = std::filesystem::current_path();
  auto empty = std::filesystem::temp_directory_path() / ("world_bench_cwd_" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  std::filesystem::current_path(empty);
  tv::FindWorldTool();
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(empty);
}

void BM_NoteWorldtoolProcess(benchmark::State& state) {
  const std::string tool = ThisBuildsWorldtool();
  if (!std::filesystem::exists(tool)) {
    state.SkipWithError("worldtool of this build not found");
    return;
  }
  auto dir = std::filesystem::temp_directory_path() / ("world_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string(),
                    curve = (dir / "curve.txt").string();
  const std::vector<double> sample = SungVowel(0.6);
  double hz = 200;
  for (auto _ : state) {
    // What the bridge does per note: sample out, curve out, tool run (in the fast mode it asks
    // for unless a full-quality render runs), result in.
    (void)tv::WriteWAVMono(in, sample, kFs);
    if (FILE* f = std::fopen(curve.c_str(), "w")) {
      for (const auto& p : kCurve) std::fprintf(f, "%.4f %.4f\n", p.T, p.Semi);
      std::fclose(f);
    }
    auto run = tv::RunProcess({tool, in, out, fmt::format("{:.2f}", hz), "1.0000", "0", curve, "fast"});
    if (!run || !run->Succeeded()) {
      state.SkipWithError("worldtool failed");
      break;
    }
    benchmark::DoNotOptimize(tv::ReadWAV(out));
    hz = hz < 400 ? hz * 1.05 : 200;
  }
  state.SetLabel("per_note");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_NoteWorldtoolProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The test bank, written once per process into a private folder.
std::shared_ptr<tv::Voicebank> TestBank() {
  static std::shared_ptr<tv::Voicebank> bank = [] {
    auto dir = std::filesystem::temp_directory_path() / ("world_bench_bank_" + std::to_string(getpid()));
    if (!tv::MakeTestBank(dir.string())) std::abort();
    auto vb = tv::LoadVoicebank(dir.string());
    if (!vb) std::abort();
    return *vb;
  }();
  return bank;
}

tv::Project SixtyNoteSong() {
  tv::Project p = tv::NewProject();
  const double lengths[] = {0.5, 1, 0.5, 0.75, 1.5, 0.5, 1, 0.25};
  double beat = 0;
  for (int i = 0; i < 60; ++i) {
    tv::Note n;
    n.Pitch = 55 + (i * 7) % 18;
    n.Beat = beat;
    n.Length = lengths[i % 8];
    n.Lyric = std::string(tv::bankSyllables[(i * 11) % tv::bankSyllables.size()]);
    p.Notes.push_back(n);
    beat += n.Length + (i % 10 == 9 ? 0.5 : 0);  // a short rest every ten notes
  }
  p.syncActive();
  return p;
}

void BM_Song60NotesCold(benchmark::State& state) {
  PinToTwoCores();
  UseBuiltInEngine();
  const std::string dir = TestBank()->Dir;
  const tv::Project song = SixtyNoteSong();
  for (auto _ : state) {
    // Nothing warm: a freshly loaded bank decodes and measures its samples again, and the
    // vocoder's caches start empty.
    state.PauseTiming();
    auto bank = tv::LoadVoicebank(dir);
    tv::ClearWorldCache();
    state.ResumeTiming();
    if (!bank) {
      state.SkipWithError("test bank did not load");
      break;
    }
    benchmark::DoNotOptimize(tv::SynthesizeWithBank(song, **bank));
  }
  state.counters["song_sec"] = song.Duration();
}
BENCHMARK(BM_Song60NotesCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Song60NotesMixCached(benchmark::State& state) {
  PinToTwoCores();
  UseBuiltInEngine();
  tv::Project song = SixtyNoteSong();
  tv::SetActiveBank(TestBank());
  benchmark::DoNotOptimize(tv::Synthesize(song, "female"));  // fills the mix cache
  for (auto _ : state) benchmark::DoNotOptimize(tv::Synthesize(song, "female"));
}
BENCHMARK(BM_Song60NotesMixCached)->Unit(benchmark::kMicrosecond);

}  // namespace
