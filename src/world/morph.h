// Morphing two recordings of the same syllable: B is stretched to A's length, then the
// log-envelope, log-F0 and aperiodicity are interpolated by alpha (0 = A, 1 = B).
#pragma once

#include <span>
#include <vector>

#include "core/error.h"
#include "world/analysis.h"

namespace tv::world {

// Both analyses must share the sample rate and FFT size.
Result<Analysis> MorphAnalyses(const Analysis& a, const Analysis& b, double alpha);

// Analyses both (same rate fs), morphs and synthesizes.
Result<std::vector<double>> Morph(std::span<const double> a, std::span<const double> b, int fs,
                                  double alpha, const AnalysisOptions& options = {});

}  // namespace tv::world
