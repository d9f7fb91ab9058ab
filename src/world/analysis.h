// The full analysis of one recording: F0 with voicing, spectral envelope and aperiodicity on
// the 5 ms grid. Analyse once, then edit the tracks and synthesize as often as needed.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "world/common.h"

namespace tv::world {

struct Analysis {
  int fs = 0;
  std::vector<double> f0;               // Hz per frame, 0 = unvoiced
  std::vector<std::vector<double>> sp;  // power envelope per frame, fft_size / 2 + 1 bins
  std::vector<std::vector<double>> ap;  // aperiodicity (amplitude ratio 0..1), same shape
  std::size_t FftSize() const { return sp.empty() ? 0 : 2 * (sp[0].size() - 1); }
  std::size_t Frames() const { return f0.size(); }
};

struct AnalysisOptions {
  bool fast = false;  // DIO + StoneMask instead of Harvest
  double f0_floor_hz = kDefaultF0FloorHz;
  double f0_ceil_hz = kDefaultF0CeilHz;
};

// F0 alone (Harvest, or DIO + StoneMask when fast).
std::vector<double> EstimateF0(std::span<const double> x, int fs, const AnalysisOptions& options);

Analysis Analyze(std::span<const double> x, int fs, const AnalysisOptions& options = {});
// Envelope and aperiodicity for a given F0 track and FFT size.
Analysis AnalyzeWithF0(std::span<const double> x, int fs, std::vector<double> f0,
                       std::size_t fft_size);

// Resynthesis of an analysis (possibly edited).
std::vector<double> Synthesize(const Analysis& analysis);

}  // namespace tv::world
