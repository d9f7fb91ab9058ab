// DiffSinger synthesis of a 32-note phrase through the real runtime: how much of a synthesis
// is spent outside the model runs (planning, curves, tensors, copies, normalisation; target
// under 5 %), and what loading a bank costs, which happens once per bank and never per
// synthesis. Two generated banks differ only in their vocoder: "bench_bank" has a
// HiFi-GAN-shaped network (still far lighter than a real one), the figure the target is
// about; "bank" has the tests' sine generator, a few tens of nanoseconds per sample, where the
// unavoidable conversion of the song's samples to doubles alone is several percent.
// Run from the repository root.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "diffsinger/pipeline.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBankFolder = TV_BINARY_DIR "/test-models/diffsinger_bank";

// The bank's vocoder is found relative to the working folder, so the benchmarks run inside
// the generated folder, with the runtime named by its absolute path.
bool enterBankFolder(benchmark::State& state) {
  static const bool ready = [] {
    std::error_code ec;
    if (!fs::exists(kBankFolder / "bank" / "dsconfig.yaml", ec)) return false;
    if (!std::getenv("TOLVARINE_ORT")) {
      setenv("TOLVARINE_ORT", (fs::path(TV_SOURCE_DIR) / "runtime" / "libonnxruntime.so").c_str(),
             1);
    }
    fs::current_path(kBankFolder, ec);
    return !ec;
  }();
  if (!ready) state.SkipWithError("generated DiffSinger test bank missing");
  return ready;
}

tv::Project phrase32() {
  const char* lyrics[] = {"你", "好", "世", "界", "我", "们", "天", "空"};
  const int pitches[] = {60, 62, 64, 65, 67, 65, 64, 62};
  tv::Project p;
  p.Tempo = 120;
  for (int i = 0; i < 32; ++i)
    p.Notes.push_back(tv::Note{pitches[i % 8], double(i), 1, lyrics[i % 8], {}});
  return p;
}

void BM_DiffSingerPhrase32(benchmark::State& state, const char* bank) {
  if (!enterBankFolder(state)) return;
  auto loaded = tv::LoadDSPipeline(bank);
  if (!loaded) {
    state.SkipWithError(loaded.error().text().c_str());
    return;
  }
  tv::DSPipeline& pipe = **loaded;
  const tv::Project p = phrase32();
  // The first synthesis also fills the runtime's memory pools; the benchmark is about every
  // later one.
  if (auto first = pipe.Synthesize(p, 0.5); !first) {
    state.SkipWithError(first.error().text().c_str());
    return;
  }
  std::chrono::nanoseconds total{0};
  const auto modelBefore = pipe.ModelRunTime();
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto samples = pipe.Synthesize(p, 0.5);
    total += std::chrono::steady_clock::now() - started;
    if (!samples) state.SkipWithError(samples.error().text().c_str());
    benchmark::DoNotOptimize(samples);
  }
  const double model = std::chrono::duration<double>(pipe.ModelRunTime() - modelBefore).count();
  const double all = std::chrono::duration<double>(total).count();
  state.counters["outside_models_pct"] = all > 0 ? 100 * (all - model) / all : 0;
  state.counters["model_ms"] = 1000 * model / state.iterations();
  state.counters["outside_ms"] = 1000 * (all - model) / state.iterations();
}
BENCHMARK_CAPTURE(BM_DiffSingerPhrase32, hifigan_shaped_vocoder, "bench_bank")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_DiffSingerPhrase32, sine_vocoder, "bank")->Unit(benchmark::kMillisecond);

// Opening the eight sessions of the bank: paid once when the bank is loaded.
void BM_DiffSingerLoadBank(benchmark::State& state) {
  if (!enterBankFolder(state)) return;
  for (auto _ : state) {
    auto loaded = tv::LoadDSPipeline("bank");
    if (!loaded) state.SkipWithError(loaded.error().text().c_str());
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_DiffSingerLoadBank)->Unit(benchmark::kMillisecond);

}  // namespace
