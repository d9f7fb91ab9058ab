// Voice bank costs: loading a 200-entry bank (parse, encoding guess, base-pitch estimate over
// at most 40 files), serving a cached sample, and resolving the lyrics of a phrase; loading a
// bank recorded at five pitches (five folders of 1 000 entries with a prefix.map) against the
// same 5 000 entries in one folder (target: within 2x).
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

// The benchmark name and its label spell out 200, so they must change with this value; the lookups
// below also need entries up to s7.
constexpr int kEntries = 200;

class BankFolder {
 public:
  // Writes the recordings and their oto.ini. The stream is a local, so it is flushed and closed
  // when the constructor returns, before a bank can be loaded from the folder.
  BankFolder() {
    std::string dir = (fs::temp_directory_path() / "tvbench.XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    dir_ = dir;
    std::vector<double> tone(44100 / 2);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = 0.4 * std::sin(2 * std::numbers::pi * 262 * i / 44100.0);
    std::ofstream oto(dir_ / "oto.ini");
    for (int i = 0; i < kEntries; ++i) {
      std::string file = "s" + std::to_string(i) + ".wav";
      if (!tv::WriteWAVMono(dir_ / file, tone, 44100)) std::abort();
      // For i = 7 this gives "s7.wav=- s7,20,60,-50,40,10": the alias carries a leading "- ",
      // which lookups by exact name must include.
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
  // Built on the first call and shared by the benchmarks that use it, so the files are written
  // once per process; the destructor removes them at normal exit.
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

// 5 000 entries, each with its own short recording: in one folder, or in five pitch folders of
// 1 000 tied together by a prefix.map.
class PitchFolders {
 public:
  // The product, 5000, is the entry count both folder benchmarks check after loading.
  static constexpr int kFolders = 5, kPerFolder = 1000;
  PitchFolders() {
    std::string dir = (fs::temp_directory_path() / "tvbench.XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    root_ = dir;
    std::vector<double> tone(2646);  // 60 ms: long enough for the base-pitch estimate
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = 0.4 * std::sin(2 * std::numbers::pi * 262 * i / 44100.0);
    const char* pitches[kFolders] = {"A3", "C4", "E4", "G4", "C5"};
    fs::create_directories(one());
    fs::create_directories(multi());
    // Stays open across the pitch loop, so the single folder's oto.ini collects the lines of all
    // five pitches.
    std::ofstream single(one() / "oto.ini");
    std::ofstream map(multi() / "prefix.map");
    for (int f = 0; f < kFolders; ++f) {
      fs::path folder = multi() / pitches[f];
      fs::create_directories(folder);
      std::ofstream oto(folder / "oto.ini");
      for (int i = 0; i < kPerFolder; ++i) {
        // The pitch is part of the name, such as "s7C4", because all five sets also land in one
        // folder, where a plain "s7" would overwrite files and repeat aliases.
        std::string alias = "s" + std::to_string(i) + pitches[f];
        std::string file = alias + ".wav";
        if (!tv::WriteWAVMono(folder / file, tone, 44100)) std::abort();
        if (!tv::WriteWAVMono(one() / file, tone, 44100)) std::abort();
        oto << file << "=- " << alias << ",5,10,-5,5,2\n";
        single << file << "=- " << alias << ",5,10,-5,5,2\n";
      }
      // Tab-separated note, prefix and suffix: "C4", nothing, "C4". The empty prefix and the
      // suffix match the aliases above, so "s7" at C4 can become "s7C4".
      map << pitches[f] << "\t\t" << pitches[f] << "\n";
    }
  }
  ~PitchFolders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path one() const { return root_ / "one"; }
  fs::path multi() const { return root_ / "multi"; }

 private:
  fs::path root_;
};

const PitchFolders& pitchFolders() {
  static PitchFolders f;
  return f;
}

void BM_LoadOneFolder5000(benchmark::State& state) {
  // Asking for the path here builds the folders, 10000 WAV files in all, before timing starts.
  const std::string dir = pitchFolders().one().string();
  for (auto _ : state) {
    auto bank = tv::LoadVoicebank(dir);
    // An incomplete load would look fast, so a wrong entry count ends the run instead of giving a
    // figure.
    if (!bank || (*bank)->Entries.size() != 5000) std::abort();
    benchmark::DoNotOptimize(bank->get());
  }
  state.SetLabel("5 000 entries in one oto.ini");
}
BENCHMARK(BM_LoadOneFolder5000)->Unit(benchmark::kMillisecond);

void BM_LoadFivePitchFolders(benchmark::State& state) {
  const std::string dir = pitchFolders().multi().string();
  for (auto _ : state) {
    auto bank = tv::LoadVoicebank(dir);
    // Also requires the five prefix.map lines, so the time compared with the single folder
    // includes reading the map.
    if (!bank || (*bank)->Entries.size() != 5000 || (*bank)->Prefixes.size() != 5) std::abort();
    benchmark::DoNotOptimize(bank->get());
  }
  state.SetLabel("5 folders x 1 000 entries + prefix.map");
}
BENCHMARK(BM_LoadFivePitchFolders)->Unit(benchmark::kMillisecond);

void BM_SampleCached(benchmark::State& state) {
  auto bank = *tv::LoadVoicebank(folder().path());
  // A reference into the bank's own table, valid while bank lives; at() throws if the alias is
  // missing.
  const tv::OtoEntry& e = bank->Entries.at("- s7");
  for (auto _ : state) benchmark::DoNotOptimize(bank->Sample(e).data());
}
BENCHMARK(BM_SampleCached);

void BM_ResolveVCVPhrase(benchmark::State& state) {
  auto bank = *tv::LoadVoicebank(folder().path());
  // Half of the lyrics, s1 to s4, have a "- " alias in the generated bank; the other four match no
  // alias there, so the phrase mixes names the bank knows with names it lacks.
  const char* lyrics[] = {"s1", "ka", "s2", "konnichiwa", "s3", "ra", "s4", "n"};
  for (auto _ : state) {
    for (const char* l : lyrics) benchmark::DoNotOptimize(bank->ResolveVCV("a", l));
  }
  state.SetLabel("8 lyrics per iteration");
}
BENCHMARK(BM_ResolveVCVPhrase);

}  // namespace
