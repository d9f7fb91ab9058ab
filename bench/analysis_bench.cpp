// Analysis speed: Silero VAD with the real model on one core (target: at least 200× real
// time), the SenseVoice front end for 10 s of audio, and the HTDemucs window bookkeeping of a
// 30 s song outside the network runs. Run from the repository root (scripts/bench).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "analysis/demucs_chunks.h"
#include "analysis/stt.h"
#include "analysis/vad.h"

namespace {

// Speech-like test audio: a vowel-ish harmonic buzz with pauses, plus a little noise.
std::vector<double> buzz(int sr, double seconds) {
  std::mt19937_64 rng(1);
  std::normal_distribution<double> noise(0, 0.01);
  std::vector<double> y(static_cast<size_t>(sr * seconds));
  for (size_t i = 0; i < y.size(); ++i) {
    const double t = static_cast<double>(i) / sr;
    const bool voiced = std::fmod(t, 1.0) < 0.6;
    double v = 0;
    if (voiced) {
      for (int h = 1; h <= 8; ++h) v += std::sin(2 * M_PI * 140 * h * t) / h;
    }
    y[i] = 0.2 * v + noise(rng);
  }
  return y;
}

void BM_SileroVADOneCore(benchmark::State& state) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  if (std::getenv("TV_BENCH_ALLCORES") == nullptr) sched_setaffinity(0, sizeof(one), &one);
  auto vad = tv::LoadVAD("runtime/silero_vad.onnx");
  if (!vad) {
    state.SkipWithError(vad.error().text().c_str());
    return;
  }
  const double seconds = 10;
  const std::vector<double> y = buzz(16000, seconds);
  for (auto _ : state) {
    auto probs = vad->Prob(y);
    benchmark::DoNotOptimize(probs);
  }
  state.counters["x_realtime"] = benchmark::Counter(
      seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  vad->Close();
}
BENCHMARK(BM_SileroVADOneCore)->Unit(benchmark::kMillisecond);

void BM_SenseVoiceFrontEnd10s(benchmark::State& state) {
  const std::vector<double> y = buzz(16000, 10);
  const std::vector<float> negMean(tv::kLFRWidth, -8.0f), invStd(tv::kLFRWidth, 0.25f);
  for (auto _ : state) {
    size_t frames = 0;
    auto x = tv::sttFeatures(y, negMean, invStd, frames);
    benchmark::DoNotOptimize(x);
  }
  state.counters["x_realtime"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SenseVoiceFrontEnd10s)->Unit(benchmark::kMillisecond);

void BM_DemucsBookkeeping30s(benchmark::State& state) {
  const size_t frames = 30 * 44100;
  std::vector<float> mix(2 * frames);
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = std::sin(0.001f * static_cast<float>(i));
  std::vector<float> input(2 * tv::kDemucsWindowFrames);
  std::vector<float> output(8 * tv::kDemucsWindowFrames, 0.25f);  // stands in for a network run
  for (auto _ : state) {
    tv::DemucsAccumulator acc(frames);
    for (size_t c = 0; c < tv::demucsChunkCount(frames); ++c) {
      acc.fillInput(mix, c, input);
      acc.add(c, output);
    }
    auto stems = std::move(acc).finish();
    benchmark::DoNotOptimize(stems);
  }
  state.counters["chunks"] = static_cast<double>(tv::demucsChunkCount(frames));
}
BENCHMARK(BM_DemucsBookkeeping30s)->Unit(benchmark::kMillisecond);

}  // namespace
