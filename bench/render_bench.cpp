// Render speed per second of sung audio for a 32-note song: the formant voice (target: at
// least 100× real time on one core) and the test bank on the direct (resampling) path; and
// the lookups per second of a replay served by the mix cache. The direct path runs once
// without and once with a progress count (/1), which should cost nothing measurable.
// The counter "x_realtime" is seconds of audio rendered per second of wall time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "bank/active_bank.h"
#include "bank/voicebank.h"
#include "banktools/makebank.h"
#include "core/model.h"
#include "core/settings.h"
#include "render/bank_render.h"
#include "render/formant.h"
#include "render/render_front.h"
#include "render/world_bridge.h"

namespace {

tv::Project song32() {
  static const char* const kLyrics[] = {"a", "ka", "shi", "su", "te", "no", "ha", "mi"};
  tv::Project p = tv::NewProject();
  for (int i = 0; i < 32; ++i) {
    tv::Note n;
    n.Pitch = 57 + (i * 5) % 12;
    n.Beat = i * 0.5;
    n.Length = i % 4 == 3 ? 0.25 : 0.5;  // a short rest after every fourth note
    n.Lyric = kLyrics[i % 8];
    p.Notes.push_back(n);
  }
  return p;
}

void reportRealtime(benchmark::State& state, const tv::Project& p) {
  state.counters["x_realtime"] = benchmark::Counter(
      (p.Duration() + 0.6) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FormantVoice(benchmark::State& state) {
  const tv::Project p = song32();
  for (auto _ : state) benchmark::DoNotOptimize(tv::synthesizeFormant(p, "female"));
  reportRealtime(state, p);
}
BENCHMARK(BM_FormantVoice)->Unit(benchmark::kMillisecond);

// The test bank, written once per run into a private folder and removed at exit.
std::shared_ptr<tv::Voicebank> testBank() {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tv_bench_bank_" + std::to_string(getpid()));
  static std::shared_ptr<tv::Voicebank> bank = []() -> std::shared_ptr<tv::Voicebank> {
    if (!tv::MakeTestBank(dir.string())) return nullptr;
    auto vb = tv::LoadVoicebank(dir.string());
    std::atexit([] { std::filesystem::remove_all(dir); });
    return vb ? *vb : nullptr;
  }();
  return bank;
}

void BM_TestBankDirect(benchmark::State& state) {
  // The plain-resampling path: the vocoder is switched off before the bridge is asked.
  setenv("TOLVARINE_WORLD", "off", 1);
  std::shared_ptr<tv::Voicebank> vb = testBank();
  if (!vb || tv::WorldReady()) {
    state.SkipWithError("test bank not written, or the vocoder could not be switched off");
    return;
  }
  const tv::Project p = song32();
  tv::WorkProgress progress;
  tv::WorkProgress* counted = state.range(0) == 1 ? &progress : nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tv::SynthesizeWithBank(p, *vb, nullptr, counted));
  }
  reportRealtime(state, p);
}
BENCHMARK(BM_TestBankDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A cached replay: one fingerprint, one key and one lookup, reported as lookups per second
// (it renders nothing, so a real-time ratio would mean nothing).
void BM_MixCacheHit(benchmark::State& state) {
  tv::AppSettings().FastRender = true;
  tv::SetActiveBank(nullptr);
  tv::ClearMixCache();
  const tv::Project p = song32();
  (void)tv::Synthesize(p, "female");
  for (auto _ : state) benchmark::DoNotOptimize(tv::Synthesize(p, "female"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MixCacheHit)->Unit(benchmark::kMicrosecond);

}  // namespace
