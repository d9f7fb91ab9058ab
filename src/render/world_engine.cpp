#include "render/world_engine.h"

#include <fmt/format.h>

#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "audio/wav.h"
#include "render/analysis_store.h"
#include "render/sample_cut.h"
#include "world/morph.h"
#include "world/note_render.h"

namespace tv {

namespace {

constexpr int kWorldRate = 44100;
// Emptied wholesale when either bound is reached, like the other process-wide caches.
constexpr std::size_t kAnalysisCacheEntries = 64;  // a few hundred MB at most
constexpr std::size_t kAnalysisCacheBytes = std::size_t{256} << 20;

using SharedAnalysis = std::shared_ptr<const world::NoteSource>;

std::mutex worldAnalysisMu;
// A sample being analysed is in the map already: later callers wait for that analysis
// instead of repeating it (the lock is not held while they wait).
std::unordered_map<std::string, std::shared_future<SharedAnalysis>> worldAnalysisCache;
std::size_t worldAnalysisBytes = 0;
uint64_t worldAnalysisHit = 0;
uint64_t worldAnalysisMiss = 0;

// The stored analysis when the disk has a valid one, else a new one (then stored).
SharedAnalysis prepare(const world::NoteSourceKey& key, std::span<const double> smp, bool fast) {
  if (SharedAnalysis stored = LoadStoredAnalysis(key)) return stored;
  auto made =
      std::make_shared<const world::NoteSource>(world::PrepareNoteSource(smp, kWorldRate, fast));
  StoreAnalysis(key, *made);
  return made;
}

SharedAnalysis cachedAnalysis(const std::string& sampleKey, std::span<const double> smp,
                              bool fast) {
  const world::NoteSourceKey sample = world::NoteSourceKey::Of(smp, kWorldRate, fast);
  std::string key = fmt::format("{}|{:x}|{:x}|{}|{}", sampleKey, sample.hash_a, sample.hash_b,
                                smp.size(), fast ? "fast" : "full");
  std::promise<SharedAnalysis> promise;
  std::unique_lock lock(worldAnalysisMu);
  if (auto it = worldAnalysisCache.find(key); it != worldAnalysisCache.end()) {
    ++worldAnalysisHit;
    std::shared_future<SharedAnalysis> pending = it->second;
    lock.unlock();
    return pending.get();
  }
  ++worldAnalysisMiss;
  if (worldAnalysisCache.size() >= kAnalysisCacheEntries ||
      worldAnalysisBytes >= kAnalysisCacheBytes) {
    worldAnalysisCache.clear();
    worldAnalysisBytes = 0;
  }
  worldAnalysisCache.emplace(key, promise.get_future().share());
  lock.unlock();
  SharedAnalysis analysis;
  try {
    analysis = prepare(sample, smp, fast);
  } catch (...) {
    // Out of memory: nothing is kept, and whoever waits gets no analysis either.
    std::lock_guard lock(worldAnalysisMu);
    worldAnalysisCache.erase(key);
    promise.set_value(nullptr);
    return nullptr;
  }
  {
    std::lock_guard lock(worldAnalysisMu);
    worldAnalysisBytes += analysis->Bytes();
  }
  promise.set_value(analysis);
  return analysis;
}

}  // namespace

Result<std::vector<double>> WorldShiftInProcess(const std::string& sampleKey,
                                                std::span<const double> smp, std::size_t used,
                                                double targetHz, double targetSec,
                                                std::span<const CurvePoint> curve, bool fast) {
  if (auto st = world::CheckNoteRequest(kWorldRate, targetHz, targetSec); !st) return st.error();
  used = std::min(used, smp.size());
  if (used == 0) return Error("音频为空");
  SharedAnalysis analysis = cachedAnalysis(sampleKey, smp, fast);
  if (!analysis) return Error("内存不足");
  auto out = world::RenderNote(*analysis, targetHz, targetSec, curve, used);
  if (out && used < smp.size()) {
    // The cut sample's fade, stretched with it over the note.
    const double stretch = static_cast<double>(out->size()) / static_cast<double>(used);
    fadeOutTail(*out,
                static_cast<std::size_t>(static_cast<double>(cutFadeSamples(used)) * stretch));
  }
  return out;
}

Status WorldMorphInProcess(const std::string& pathA, const std::string& pathB,
                           const std::string& outPath, double alpha) {
  auto a = ReadWAV(pathA);
  if (!a) return a.error();
  auto b = ReadWAV(pathB);
  if (!b) return b.error();
  const int fs = static_cast<int>(a->SampleRate);
  if (fs < 4000 || fs > 384000) return Error("不支持的采样率: " + pathA);
  std::vector<double> other = ResampleTo(b->Mono, b->SampleRate, a->SampleRate);
  auto out = world::Morph(a->Mono, other, fs, alpha);
  if (!out) return out.error();
  return WriteWAVMono(outPath, *out, fs);
}

WorldAnalysisCounts WorldAnalysisCacheStats() {
  std::lock_guard lock(worldAnalysisMu);
  return {worldAnalysisHit, worldAnalysisMiss, worldAnalysisCache.size(), worldAnalysisBytes};
}

void ClearWorldAnalysisCache() {
  std::lock_guard lock(worldAnalysisMu);
  worldAnalysisCache.clear();
  worldAnalysisBytes = 0;
  worldAnalysisHit = 0;
  worldAnalysisMiss = 0;
}

}  // namespace tv
