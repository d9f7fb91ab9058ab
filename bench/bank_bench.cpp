// Voice bank costs: loading a 200-entry bank (parse, encoding guess, base-pitch estimate over
// at most 40 files), serving a cached sample, and resolving the lyrics of a phrase.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "audio/wav.h"
#include "bank/voicebank.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 200;

class BankFolder {
 public:
  BankFolder() {
    std::string dir = (fs::temp_directory_path() / "tvbench.XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    dir_ = dir;
    std::vector<double> tone(44100 / 2);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4 * std::sin(2 * std::numbers::pi * 262 * i / 44100.0);
    std::ofstream oto(dir_ / "oto.ini");
    for (int i = 0; i < kEntries; ++i) {
      std::string file = "s" + std::to_string(i) + ".wav";
      if (!tv::WriteWAVMono(dir_ / file, tone, 44100)) std::abort();
      oto << file << "=- s" << i << ",20,60,-50,40,10\n";
    }
  }
  ~BankFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path() const { return dir_.string(); }

 private:
  fs::path dir_;
};

const BankFolder& folder() {
  static BankFolder f;
  return f;
}

void BM_LoadVoicebank200(benchmark::State& state) {
  for (auto _ : state) {
    auto bank = tv::LoadVoicebank(folder().path());
    if (!bank) std::abort();
    benchmark::DoNotOptimize(bank->get());
  }
  state.SetLabel("200 entries, base pitch from 40 files");
}
BENCHMARK(BM_LoadVoicebank200)->Unit(benchmark::kMillisecond);

void BM_SampleCached(benchmark::State& state) {
  auto bank = *tv::LoadVoicebank(folder().path());
  const tv::OtoEntry& e = bank->Entries.at("- s7");
  for (auto _ : state) benchmark::DoNotOptimize(bank->Sample(e).data());
}
BENCHMARK(BM_SampleCached);

void BM_ResolveVCVPhrase(benchmark::State& state) {
  auto bank = *tv::LoadVoicebank(folder().path());
  const char* lyrics[] = {"s1", "ka", "s2", "konnichiwa", "s3", "ra", "s4", "n"};
  for (auto _ : state) {
    for (const char* l : lyrics) benchmark::DoNotOptimize(bank->ResolveVCV("a", l));
  }
  state.SetLabel("8 lyrics per iteration");
}
BENCHMARK(BM_ResolveVCVPhrase);

}  // namespace
