// Audio foundation costs: the RMVPE front end (log-mel of 10 s at 16 kHz), reading a few
// seconds of WAV, and bringing them to 44.1 kHz.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "audio/dsp.h"
#include "audio/f0.h"
#include "audio/wav.h"

namespace {

// Sums three sines whose amplitudes add up to 0.7, so the signal stays inside ±1 and can be
// written to a WAV without clipping. The length is sr times seconds, cut to a whole number: 16000
// and 10 give 160000 samples.
std::vector<double> voiceLike(int sr, double seconds) {
  std::vector<double> y(size_t(sr * seconds));
  for (size_t i = 0; i < y.size(); ++i) {
    const double t = double(i) / sr;
    y[i] = 0.4 * std::sin(2 * std::numbers::pi * 220 * t) +
           0.2 * std::sin(2 * std::numbers::pi * 440 * t) +
           0.1 * std::sin(2 * std::numbers::pi * 1330 * t);
  }
  return y;
}

void BM_LogMelSpec10s16k(benchmark::State& state) {
  // Made before the loop, so generating the tone is not part of the measured time.
  const auto y = voiceLike(16000, 10);
  for (auto _ : state) {
    auto mel = tv::LogMelSpec(y, 16000, 1024, 160, 128, 30, 8000, true);
    benchmark::DoNotOptimize(mel.data());
  }
  state.SetLabel("10 s of audio per iteration");
}
BENCHMARK(BM_LogMelSpec10s16k)->Unit(benchmark::kMillisecond);

// Owns a temporary folder holding one WAV; the folder goes when the object does, so the object
// must outlive every read of path().
class WavFile {
 public:
  WavFile() {
    // mkdtemp overwrites the six X characters in place, which is why it gets the string's own
    // writable buffer.
    std::string dir = (std::filesystem::temp_directory_path() / "tvbench.XXXXXX").string();
    if (mkdtemp(dir.data())) dir_ = dir;
    path_ = dir_ / "five_seconds.wav";
    (void)tv::WriteWAVFloat(path_, voiceLike(48000, 5), 48000);
  }
  ~WavFile() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path dir_, path_;
};

void BM_ReadWAV5sStereo48k(benchmark::State& state) {
  WavFile file;
  for (auto _ : state) {
    auto wav = tv::ReadWAV(file.path());
    if (!wav) state.SkipWithError(wav.error().what());
    benchmark::DoNotOptimize(wav);
  }
}
BENCHMARK(BM_ReadWAV5sStereo48k)->Unit(benchmark::kMillisecond);

void BM_Resample5s48kTo44k(benchmark::State& state) {
  // 240000 samples go in; five seconds at the target rate are 220500.
  const auto y = voiceLike(48000, 5);
  for (auto _ : state) {
    auto out = tv::ResampleTo(y, 48000, 44100);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Resample5s48kTo44k)->Unit(benchmark::kMillisecond);

void BM_EstimateF0(benchmark::State& state) {
  const auto y = voiceLike(44100, 2);
  for (auto _ : state) benchmark::DoNotOptimize(tv::EstimateF0(y, 44100));
}
BENCHMARK(BM_EstimateF0)->Unit(benchmark::kMillisecond);

}  // namespace
