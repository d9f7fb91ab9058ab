/*
 * Blends two vocoder analyses frame by frame and turns the blend back into samples. The raw-audio
 * entry point analyses both inputs, hands them to the analysis-level blend and synthesizes what
 * comes back, passing its error on unchanged. The first input sets the frame count and timing of
 * the result.
 */
#include "world/morph.h"

#include <cmath>

#include "world/modify.h"

namespace tv::world {

Result<Analysis> MorphAnalyses(const Analysis& a, const Analysis& b, double alpha) {
  // Written as a negated range test so that a NaN alpha is refused too.
  if (!(alpha >= 0 && alpha <= 1)) return Error("alpha 要在 0..1 之间");
  if (a.fs != b.fs || a.FftSize() != b.FftSize()) return Error("两段音频的采样率不一致");
  if (a.Frames() == 0 || b.Frames() == 0) return Error("音频为空");
  double seconds = static_cast<double>(a.Frames() - 1) * kFramePeriodMs / 1000.0;
  // The loop below reads aligned at A's frame indices, so B must be brought to A's duration first.
  Analysis aligned = Stretch(b, seconds);
  Analysis out = a;
  for (std::size_t i = 0; i < out.Frames(); ++i) {
    double fa = a.f0[i], fb = aligned.f0[i];
    if (fa > 0 && fb > 0) {
      // A geometric mean moves evenly in pitch: 100 Hz and 400 Hz at alpha 0.5 give 200 Hz, not
      // 250.
      out.f0[i] = std::exp((1 - alpha) * std::log(fa) + alpha * std::log(fb));
    } else {
      // Where only one side is voiced, the nearer side decides.
      out.f0[i] = alpha < 0.5 ? fa : fb;
    }
    auto& sp = out.sp[i];
    auto& ap = out.ap[i];
    for (std::size_t k = 0; k < sp.size(); ++k) {
      sp[k] = std::exp((1 - alpha) * std::log(a.sp[i][k]) + alpha * std::log(aligned.sp[i][k]));
      ap[k] = (1 - alpha) * a.ap[i][k] + alpha * aligned.ap[i][k];
    }
  }
  return out;
}

Result<std::vector<double>> Morph(std::span<const double> a, std::span<const double> b, int fs,
                                  double alpha, const AnalysisOptions& options) {
  if (!(alpha >= 0 && alpha <= 1)) return Error("alpha 要在 0..1 之间");
  if (a.empty() || b.empty()) return Error("音频为空");
  auto morphed = MorphAnalyses(Analyze(a, fs, options), Analyze(b, fs, options), alpha);
  if (!morphed) return morphed.error();
  return Synthesize(*morphed);
}

}  // namespace tv::world
