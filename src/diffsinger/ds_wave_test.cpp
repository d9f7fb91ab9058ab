/*
 * Pins the peak search and the scaling to 0.9 on hand-made samples, including the special float
 * values and a signal longer than one conversion block.
 */
#include "diffsinger/ds_wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tv {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(DSWave, PeakIsTheLargestMagnitudeAndIgnoresNaN) {
  struct Case {
    std::vector<float> x;
    float peak;
  } cases[] = {
      {{}, 0},
      {{0, -0.0f}, 0},
      {{0.25f, -0.5f, 0.125f}, 0.5f},
      {{kNaN, -0.75f, kNaN}, 0.75f},
      {{-kNaN}, 0},
      {{0.5f, -kInf}, kInf},
      {{1e-45f}, 1e-45f},  // the smallest subnormal
  };
  for (const Case& c : cases) EXPECT_EQ(peakAbs(c.x), c.peak);
}

TEST(DSWave, NormalisedSamplesPeakAtNineTenthsAcrossBlocks) {
  // Longer than one conversion block, with the loudest sample in the last, partial block.
  std::vector<float> x(20000);
  // The sine stays within 0.1, so the -0.4 at index 19999 alone sets the peak and the gain.
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.1f * std::sin(0.01f * static_cast<float>(i));
  x[19999] = -0.4f;
  // Widening 0.4f, not dividing by 0.4, repeats the code's own arithmetic and allows exact
  // comparison below.
  const double gain = 0.9 / static_cast<double>(0.4f);
  std::vector<double> y = normalisedSamples(x);
  ASSERT_EQ(y.size(), x.size());
  EXPECT_DOUBLE_EQ(y[19999], -0.9);
  // These indices lie on both sides of the block edge at 8192 and in the last block, which starts
  // at 16384.
  for (size_t i : {0u, 1u, 8191u, 8192u, 16384u, 19998u}) EXPECT_EQ(y[i], x[i] * gain) << i;

  EXPECT_EQ(normalisedSamples(std::vector<float>(5, 0.0f)), std::vector<double>(5, 0.0));
}

}  // namespace
}  // namespace tv
