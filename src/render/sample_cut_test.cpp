// Cutting over-long samples: where the cut falls and how it fades; and the built-in engine,
// which sings the cut part of a whole sample's analysis, against the cut sample itself.
#include "render/sample_cut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "render/world_engine.h"
#include "support/audio_measure.h"

namespace tv {
namespace {

TEST(SampleCut, OverlongSamplesAreCutAtAQuietPointAndFaded) {
  std::vector<double> smp(3 * 44100);
  for (size_t i = 0; i < smp.size(); ++i) smp[i] = 0.5 + 0.1 * std::sin(i * 0.01);
  const long keep = static_cast<long>(1.4 * 0.5 * 44100);
  smp[keep - 100] = 0.001;  // the quietest of the 220 samples before the limit
  smp[keep - 50] = 0.001;   // a tie later on: the first one wins
  const size_t used = notePart(smp, 0.5);
  ASSERT_EQ(used, static_cast<size_t>(keep - 100));
  EXPECT_EQ(cutFadeSamples(used), 441u);
  std::vector<double> cut(smp.begin(), smp.begin() + static_cast<long>(used));
  fadeOutTail(cut, cutFadeSamples(used));
  EXPECT_EQ(cut.back(), 0);  // raised-cosine fade over the last 441 samples
  const size_t n = cut.size();
  const double halfway = 0.5 - 0.5 * std::cos(std::numbers::pi * 220 / 441);
  EXPECT_NEAR(cut[n - 1 - 220], smp[n - 1 - 220] * halfway, 1e-12);
  EXPECT_EQ(cut[n - 1 - 441], smp[n - 1 - 441]);
  // A sample within 1.4 × the note is sung whole; tiny limits are never cut.
  EXPECT_EQ(notePart(std::vector<double>(26460, 0.3), 0.5), 26460u);
  EXPECT_EQ(notePart(std::vector<double>(2000, 0.3), 0.008), 2000u);
  EXPECT_EQ(cutFadeSamples(800), 200u);  // a short cut fades over its last quarter
}

// Notes of different lengths cut one sample at different points; the engine analyses it
// once and sings each note like the cut sample, to within the analysis' edge effects.
TEST(SampleCut, TheEngineSingsTheCutPartOfOneAnalysis) {
  std::vector<double> smp(static_cast<size_t>(1.5 * 44100));
  for (size_t i = 0; i < smp.size(); ++i) {
    for (int h = 1; h <= 10; ++h)
      smp[i] += 0.3 / h * std::sin(2 * std::numbers::pi * 220 * h * i / 44100);
  }
  ClearWorldAnalysisCache();
  for (double noteSec : {0.3, 0.5, 0.8}) {
    const size_t used = notePart(smp, noteSec);
    ASSERT_LT(used, smp.size());
    auto fromWhole = WorldShiftInProcess("a.wav", smp, used, 330, noteSec, {}, true);
    std::vector<double> cut(smp.begin(), smp.begin() + static_cast<long>(used));
    fadeOutTail(cut, cutFadeSamples(used));
    auto fromCut = WorldShiftInProcess("cut.wav", cut, cut.size(), 330, noteSec, {}, true);
    ASSERT_TRUE(fromWhole && fromCut);
    ASSERT_EQ(fromWhole->size(), fromCut->size()) << noteSec;
    EXPECT_NEAR(test::MedianF0(*fromWhole, 0, noteSec), 330, 3.3);
    double diff = 0, power = 0;
    for (size_t i = 0; i < fromCut->size(); ++i) {
      diff += std::pow((*fromWhole)[i] - (*fromCut)[i], 2);
      power += std::pow((*fromCut)[i], 2);
    }
    EXPECT_LT(diff / power, 0.05) << noteSec;
    EXPECT_EQ(fromWhole->back(), 0) << noteSec;  // faded out like the cut sample
  }
  // One analysis of the whole sample, one of each cut copy.
  EXPECT_EQ(WorldAnalysisCacheStats().misses, 4u);
  ClearWorldAnalysisCache();
}

}  // namespace
}  // namespace tv
