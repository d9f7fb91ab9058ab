/*
 * Turns one sample into a shifted and stretched note, either by running an external program over
 * temporary files or by calling the in-process engine. The cached entry point looks up a text key
 * and on a miss calls shiftCurve, which chooses the engine from what FindWorldTool last stored.
 * Until that search has found a program, the built-in engine is used. The tool path and the result
 * cache have separate mutexes, and both are released before rendering so that workers can run in
 * parallel.
 */
#include "render/world_bridge.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "audio/wav.h"
#include "core/process.h"
#include "core/settings.h"
#include "render/sample_cut.h"
#include "render/temp_folder.h"
#include "render/world_engine.h"

namespace fs = std::filesystem;

namespace tv {

namespace {

constexpr int kWorldRate = 44100;
// Emptied wholesale when either bound is reached: 256 short notes, or fewer long ones (a few
// seconds each) before their samples pass 64 MB.
constexpr size_t kWorldCacheLimit = 256;
// 67,108,864 bytes hold 8,388,608 doubles, about 190 seconds of audio at 44,100 Hz.
constexpr size_t kWorldCacheBytes = size_t{64} << 20;

// Guards the path and the flag together, so a reader never pairs a new flag with an old path.
std::mutex worldMu;
std::string worldToolPath;
bool worldAvailable = false;

// Numbers the tool runs, which share one folder, so that concurrent runs never use the same file
// names.
std::atomic<uint64_t> worldCounter{0};

std::mutex worldCacheMu;
std::unordered_map<std::string, SharedSamples> worldCache;
size_t worldCacheBytes = 0;
uint64_t worldCacheHit = 0;
uint64_t worldCacheMiss = 0;

// Removes a file when the run ends, whatever its outcome.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveOnExit() {
    // Errors are ignored: the file may never have been created, or the path may be empty.
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Milli-units as a 64-bit integer, truncated toward zero; values that do not fit map to the
// smallest integer, as the hardware conversion does, instead of being undefined.
int64_t milli(double v) {
  double m = v * 1000;
  // The negated range test also catches NaN, which fails both comparisons. Ordinary values pass:
  // -1.25 gives -1250.
  if (!(m > -9.2e18 && m < 9.2e18)) return INT64_MIN;
  return static_cast<int64_t>(m);
}

// Writes the curve file; false when it cannot be written (the run then goes without).
bool writeCurve(const std::string& path, std::span<const CurvePoint> curve) {
  std::string text;
  for (const CurvePoint& p : curve) text += fmt::format("{:.4f} {:.4f}\n", p.T, p.Semi);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only at this point still shows in the stream
  // state tested next.
  out.close();
  if (!out) return false;
  chmod(path.c_str(), 0644);
  return true;
}

// TOLVARINE_WORLD=off forces plain resampling, whatever is installed.
bool worldForcedOff() {
  const char* v = std::getenv("TOLVARINE_WORLD");
  return v != nullptr && std::string_view(v) == "off";
}

// Needs the setting on, no full-quality render running, and TOLVARINE_NO_FAST unset or empty; any
// other value, even "0", turns fast mode off.
bool fastMode() {
  if (!AppSettings().FastRender.load() || qualityForced().load()) return false;
  const char* noFast = std::getenv("TOLVARINE_NO_FAST");
  return noFast == nullptr || *noFast == '\0';
}

// The external tool run: files in the process's temporary folder, removed afterwards.
Result<std::vector<double>> runWorldTool(const std::string& tool, std::span<const double> smp,
                                         double targetHz, double targetSec,
                                         std::span<const CurvePoint> curve) {
  auto tmp = ProcessTempDir();
  if (!tmp) return tmp.error();
  uint64_t n = ++worldCounter;
  auto name = [&](const char* suffix) {
    return (fs::path(*tmp) / fmt::format("tolvarine_w{}_{}", n, suffix)).string();
  };
  // The guards exist before the WAV is written, so an early error return also removes a partial
  // file.
  RemoveOnExit in(name("in.wav"));
  RemoveOnExit out(name("out.wav"));
  if (Status s = WriteWAVMono(in.path(), smp, kWorldRate); !s) return s.error();

  // The arguments are positional. The curve slot stays in place as an empty string when there is
  // no curve, so that a later "fast" is still the seventh argument.
  std::vector<std::string> argv = {tool,
                                   in.path(),
                                   out.path(),
                                   fmt::format("{:.2f}", targetHz),
                                   fmt::format("{:.4f}", targetSec),
                                   "0",
                                   ""};
  RemoveOnExit curveFile(curve.size() >= 2 ? name("curve.txt") : "");
  if (curve.size() >= 2 && writeCurve(curveFile.path(), curve)) argv[6] = curveFile.path();
  if (fastMode()) argv.push_back("fast");

  auto run = RunProcess(argv);
  // This covers a run that gave no result; the next check covers a process that ended badly and
  // adds its error output, as in "exit status 3 boom".
  if (!run) return Error("worldtool 失败: " + run.error().text() + " ");
  if (!run->Succeeded()) return Error("worldtool 失败: " + exitText(*run) + " " + run->err);

  auto wav = ReadWAV(out.path());
  if (!wav) return wav.error();
  // Callers get 44,100 Hz whatever the tool wrote: 48,000 samples at 48,000 Hz come back as about
  // 44,100.
  if (wav->SampleRate > 0 && wav->SampleRate != kWorldRate) {
    return ResampleTo(wav->Mono, wav->SampleRate, kWorldRate);
  }
  return std::move(wav->Mono);
}

}  // namespace

// How a child's ending reads in an error: "exit status 3", "signal: killed".
std::string exitText(const ProcessResult& r) {
  if (r.termSignal != 0) {
    std::string name = strsignal(r.termSignal);
    if (!name.empty())
      name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name;
  }
  return "exit status " + std::to_string(r.exitCode);
}

std::atomic<bool>& qualityForced() {
  static std::atomic<bool> flag{false};
  return flag;
}

void FindWorldTool() {
  static const char* const kCandidates[] = {
      "resamplers/worldtool",    "resamplers/worldtool.exe", "_dl/World/worldtool",
      "_dl/World/worldtool.exe", "../_dl/World/worldtool",   "../_dl/World/worldtool.exe",
  };
  // Held for the whole search, so no reader sees the cleared state while candidates are still
  // being tried. The first match wins.
  std::lock_guard lock(worldMu);
  worldAvailable = false;
  worldToolPath.clear();
  for (const char* candidate : kCandidates) {
    std::error_code ec;
    fs::path abs = fs::absolute(candidate, ec);
    if (ec) continue;
    if (fs::exists(abs, ec) && !fs::is_directory(abs, ec)) {
      // Folds the ".." steps: /a/b/../_dl/World/worldtool becomes /a/_dl/World/worldtool.
      worldToolPath = abs.lexically_normal().string();
      worldAvailable = true;
      return;
    }
  }
}

bool WorldReady() {
  // The built-in engine is always there; an external tool found by the search is preferred.
  return !worldForcedOff();
}

std::string WorldToolPath() {
  std::lock_guard lock(worldMu);
  return worldToolPath;
}

namespace {

Result<std::vector<double>> shiftCurve(const std::string& sampleKey, std::span<const double> smp,
                                       std::size_t used, double targetHz, double targetSec,
                                       std::span<const CurvePoint> curve) {
  std::string tool;
  bool external;
  {
    // Copies both values, so a search running at the same time cannot change the tool halfway
    // through this call.
    std::lock_guard lock(worldMu);
    tool = worldToolPath;
    external = worldAvailable;
  }
  if (!WorldReady()) return Error("worldtool 不可用");
  used = std::min(used, smp.size());
  // Tested after the clamp, so an oversized count cannot hide a short sample. 1024 samples last
  // about 23 ms.
  if (used < 1024) return Error("采样太短");
  if (external) {
    if (used == smp.size()) return runWorldTool(tool, smp, targetHz, targetSec, curve);
    // The input is a read-only view, so the fade needs a copy; a sample used whole skips both.
    std::vector<double> cut(smp.begin(), smp.begin() + static_cast<long>(used));
    fadeOutTail(cut, cutFadeSamples(used));
    return runWorldTool(tool, cut, targetHz, targetSec, curve);
  }
  // No cut here: the engine analyses the whole sample, so notes using different lengths of it can
  // share one analysis, and it fades its own output.
  auto shifted = WorldShiftInProcess(sampleKey, smp, used, targetHz, targetSec, curve, fastMode());
  if (!shifted) return Error("worldtool 失败: " + shifted.error().text() + " ");
  return shifted;
}

}  // namespace

Result<std::vector<double>> WorldShiftCurve(std::span<const double> smp, double targetHz,
                                            double targetSec, std::span<const CurvePoint> curve) {
  return shiftCurve("", smp, smp.size(), targetHz, targetSec, curve);
}

uint64_t curveHash(std::span<const CurvePoint> curve) {
  if (curve.empty()) return 0;
  constexpr uint64_t kPrime = 1099511628211ULL;
  uint64_t h = 14695981039346656037ULL;
  for (const CurvePoint& p : curve) {
    // Each step mixes in a whole 64-bit value, so the order of points matters. Times of 0.5001 and
    // 0.5004 both become 500 and hash alike.
    h = (h ^ static_cast<uint64_t>(milli(p.T))) * kPrime;
    h = (h ^ static_cast<uint64_t>(milli(p.Semi))) * kPrime;
  }
  return h;
}

std::string worldCacheKey(const std::string& sampleKey, std::size_t used, double targetHz,
                          double targetSec, std::span<const CurvePoint> curve) {
  // Rounding lets near-equal notes share a result: 261.6256 and 261.63 Hz both read 261.6.
  return fmt::format("{}|{}|{:.1f}|{:.3f}|{:x}|q={}", sampleKey, used, targetHz, targetSec,
                     curveHash(curve), qualityForced().load());
}

Result<SharedSamples> WorldShiftCurveCached(const std::string& sampleKey,
                                            std::span<const double> smp, std::size_t used,
                                            double targetHz, double targetSec,
                                            std::span<const CurvePoint> curve) {
  std::string key = worldCacheKey(sampleKey, used, targetHz, targetSec, curve);
  {
    // Held for the lookup only. Two workers missing the same key at once therefore both render it,
    // and both count as misses.
    std::lock_guard lock(worldCacheMu);
    auto it = worldCache.find(key);
    if (it != worldCache.end()) {
      ++worldCacheHit;
      return it->second;
    }
    ++worldCacheMiss;
  }
  auto shifted = shiftCurve(sampleKey, smp, used, targetHz, targetSec, curve);
  if (!shifted) return shifted.error();
  auto result = std::make_shared<const std::vector<double>>(std::move(*shifted));
  std::lock_guard lock(worldCacheMu);
  // Tested before storing, so the last result accepted may carry the total past the limit.
  // Clearing is harmless to callers still holding a result, as they share its ownership.
  if (worldCache.size() >= kWorldCacheLimit || worldCacheBytes >= kWorldCacheBytes) {
    worldCache.clear();
    worldCacheBytes = 0;
  }
  // If another worker stored this key first, emplace keeps that entry and the bytes are not
  // counted twice; this caller still returns its own samples.
  if (worldCache.emplace(key, result).second) worldCacheBytes += result->size() * sizeof(double);
  return result;
}

WorldCacheCounts WorldCacheStats() {
  std::lock_guard lock(worldCacheMu);
  return {worldCacheHit, worldCacheMiss, worldCache.size()};
}

void ClearWorldCache() {
  {
    // Scoped so that this lock is released before the analysis cache takes its own.
    std::lock_guard lock(worldCacheMu);
    worldCache.clear();
    worldCacheBytes = 0;
    worldCacheHit = 0;
    worldCacheMiss = 0;
  }
  // A cleared cache means cold renders: the built-in engine analyses again too.
  ClearWorldAnalysisCache();
}

}  // namespace tv
