// The bridge to the WORLD vocoder tool: formant-preserving pitch shifting and time stretching
// of one bank sample per call, through temporary files (a WAV in, a WAV out and the pitch
// curve as text), with a process-wide cache of the results.
//
// Up to eight render workers call WorldShiftCurveCached at once; each run starts its own tool
// process with its own temporary names, and the cache lock is never held while a tool runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "world/curve_point.h"

namespace tv {

// True while a full-quality render runs: enters the cache keys and turns the tool's fast
// mode off. Shared by all renders in flight.
std::atomic<bool>& qualityForced();

// Looks for an external tool under the working folder and remembers what it found.
void FindWorldTool();
// Whether formant-preserving shifting is available: always (the built-in engine runs when no
// external tool was found), unless TOLVARINE_WORLD=off forces plain resampling.
bool WorldReady();
// Absolute path of the external tool found, or empty (the built-in engine is used then).
std::string WorldToolPath();

// One run (the external tool, else the built-in engine in process): smp (mono, 44 100 Hz)
// resynthesised to last about targetSec seconds at
// targetHz × 2^(Semi/12) along the curve (T in seconds from the output start). Fails with
// "worldtool 不可用", "采样太短", "worldtool 失败: …" or the WAV reader's error.
Result<std::vector<double>> WorldShiftCurve(std::span<const double> smp, double targetHz,
                                            double targetSec, std::span<const CurvePoint> curve);

using SharedSamples = std::shared_ptr<const std::vector<double>>;

// WorldShiftCurve behind the cache for the first `used` samples of smp (the part a note
// sings, notePart): the external tool gets them cut and faded, the built-in engine the whole
// sample to analyse once. sampleKey names the sample (the entry's File). The result is
// shared: copy it before changing it. Failures are not cached.
Result<SharedSamples> WorldShiftCurveCached(const std::string& sampleKey,
                                            std::span<const double> smp, std::size_t used,
                                            double targetHz, double targetSec,
                                            std::span<const CurvePoint> curve);

struct WorldCacheCounts {
  uint64_t hits = 0;
  uint64_t misses = 0;
  uint64_t entries = 0;
};
WorldCacheCounts WorldCacheStats();
// Empties the cache (and the built-in engine's analyses) and zeroes both counters.
void ClearWorldCache();

// How a child's ending reads in an error: "exit status 3", "signal: killed".
std::string exitText(const ProcessResult& r);

// FNV-1a style hash of the curve's points in milliseconds and milli-semitones; 0 when empty.
uint64_t curveHash(std::span<const CurvePoint> curve);
// "file|used|hz|sec|curvehash|q=quality", the text the cache is keyed by.
std::string worldCacheKey(const std::string& sampleKey, std::size_t used, double targetHz,
                          double targetSec, std::span<const CurvePoint> curve);

}  // namespace tv
