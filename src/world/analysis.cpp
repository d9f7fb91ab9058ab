/*
 * Turns a recording into F0, envelope and aperiodicity tracks, and back into sound. F0 comes first
 * because both spectral stages adapt their windows to it; all three tracks then share one frame
 * index.
 */
#include "world/analysis.h"

#include <algorithm>
#include <cmath>

#include "world/cheaptrick.h"
#include "world/d4c.h"
#include "world/dio.h"
#include "world/harvest.h"
#include "world/stonemask.h"
#include "world/synthesis.h"

namespace tv::world {

std::vector<double> EstimateF0(std::span<const double> x, int fs, const AnalysisOptions& options) {
  if (options.fast) {
    // The integer division gives a decimation of 4 at 44100 Hz and 0 at 8000 Hz, which the max
    // raises to 1.
    DioOptions dio;
    dio.f0_floor_hz = options.f0_floor_hz;
    dio.f0_ceil_hz = options.f0_ceil_hz;
    // The coarse search needs little bandwidth; StoneMask refines at the full rate.
    dio.decimation = std::max(1, static_cast<int>(fs / 11025));
    return StoneMask(x, fs, Dio(x, fs, dio));
  }
  HarvestOptions harvest;
  harvest.f0_floor_hz = options.f0_floor_hz;
  harvest.f0_ceil_hz = options.f0_ceil_hz;
  return Harvest(x, fs, harvest);
}

Analysis Analyze(std::span<const double> x, int fs, const AnalysisOptions& options) {
  auto f0 = EstimateF0(x, fs, options);
  // The FFT size follows the F0 floor, so three periods of the lowest searched pitch fit one
  // frame.
  return AnalyzeWithF0(x, fs, std::move(f0), EnvelopeFftSize(fs, options.f0_floor_hz));
}

Analysis AnalyzeWithF0(std::span<const double> x, int fs, std::vector<double> f0,
                       std::size_t fft_size) {
  Analysis a;
  a.fs = fs;
  // Moved before the two calls below, which read a.f0; the parameter no longer holds the track.
  a.f0 = std::move(f0);
  a.sp = CheapTrick(x, fs, a.f0, fft_size);
  a.ap = D4C(x, fs, a.f0, fft_size);
  return a;
}

std::vector<double> Synthesize(const Analysis& analysis) {
  return Synthesize(analysis.f0, analysis.sp, analysis.ap, analysis.fs);
}

}  // namespace tv::world
