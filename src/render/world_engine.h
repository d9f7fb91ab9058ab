// The built-in vocoder behind the tool bridge, used when no external tool is installed. Each
// sample's analysis is kept in a bounded cache (keyed by the sample key, hashes of its
// samples and the analysis mode), so a syllable sung at many pitches is analysed once and
// only synthesis runs per note; with the analysis store on, analyses also outlive the process.
//
// Called by up to eight render workers at once: the cache lock is held only to look up or
// store, never while analysing or synthesizing; a worker that needs a sample another worker
// is analysing waits for that analysis instead of repeating it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "world/curve_point.h"

namespace tv {

// smp (mono, 44 100 Hz) resynthesised to last about targetSec seconds at targetHz ×
// 2^(Semi/12) along the curve; the same samples worldtool writes for these inputs. With
// used < smp.size(), the whole sample is analysed (and cached) but only its first `used`
// samples are sung, the end faded as a sample cut there would be (sample_cut.h).
Result<std::vector<double>> WorldShiftInProcess(const std::string& sampleKey,
                                                std::span<const double> smp, std::size_t used,
                                                double targetHz, double targetSec,
                                                std::span<const CurvePoint> curve, bool fast);

// The morph mode in process: the WAVs at pathA and pathB blended by alpha (B resampled to
// A's rate, then aligned to A's length), written as a mono 16-bit WAV at outPath.
Status WorldMorphInProcess(const std::string& pathA, const std::string& pathB,
                           const std::string& outPath, double alpha);

struct WorldAnalysisCounts {
  uint64_t hits = 0;
  uint64_t misses = 0;
  uint64_t entries = 0;
  uint64_t bytes = 0;  // envelope and aperiodicity storage held
};
WorldAnalysisCounts WorldAnalysisCacheStats();
void ClearWorldAnalysisCache();

}  // namespace tv
