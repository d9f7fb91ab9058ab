#include "render/synth_layer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tv {
namespace {

// Upward zero crossings per second of x − offset.
double crossingRate(const std::vector<double>& x, double offset, int sr) {
  int count = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] - offset < 0 && x[i] - offset >= 0) ++count;
  }
  return count * static_cast<double>(sr) / static_cast<double>(x.size());
}

TEST(SynthLayer, EnvelopeFollowsTheLevel) {
  EXPECT_TRUE(rmsEnvelope({}, 44100).empty());
  // A constant level settles at that level; a length that is an exact multiple of the block
  // leaves an empty last block, and the envelope stays finite everywhere.
  std::vector<double> x(220 * 50, 0.0);
  for (size_t i = 0; i < x.size(); ++i) x[i] = (i % 2 ? 0.3 : -0.3);
  std::vector<double> env = rmsEnvelope(x, 44100);
  ASSERT_EQ(env.size(), x.size());
  for (double v : env) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NEAR(env[220 * 10], 0.3, 1e-9);
  EXPECT_NEAR(env[220 * 48], 0.3, 1e-9);
  // Silence after sound: the level decays block by block (0.4 of the previous each time).
  std::vector<double> burst(220 * 10, 0.0);
  for (size_t i = 0; i < 220 * 5; ++i) burst[i] = 0.5;
  env = rmsEnvelope(burst, 44100);
  EXPECT_NEAR(env[220 * 4], 0.5, 1e-3);
  EXPECT_NEAR(env[220 * 5], 0.2, 1e-3);
  EXPECT_NEAR(env[220 * 6], 0.08, 1e-3);
  // Tiny sample rates still use blocks of at least 8 samples.
  EXPECT_EQ(rmsEnvelope(std::vector<double>(20, 1.0), 100).size(), 20u);
}

TEST(SynthLayer, AddsAHarmonicToneAtTheNotesPitch) {
  struct Case {
    double amount;
    std::vector<CurvePoint> curve;
    double wantHz;
    double peak;  // the layer's largest excursion over the level 0.1
  } cases[] = {
      {0.5, {}, 440, 1.5 * 0.1 * 1.31},
      {0.5, {{0, 12}, {1, 12}}, 880, 1.5 * 0.1 * 1.31},
      {4.0, {{0, -12}, {1, -12}}, 220, 3 * 0.1 * 1.31},  // amount limited to 1
  };
  for (const Case& c : cases) {
    std::vector<double> dst(44100, 0.1);
    mixSynthLayer(dst, c.curve, 44100, 440, c.amount);
    EXPECT_NEAR(crossingRate(dst, 0.1, 44100), c.wantHz, 3) << c.wantHz;
    double peak = 0;
    for (double v : dst) peak = std::max(peak, std::abs(v - 0.1));
    EXPECT_LT(peak, c.peak) << c.wantHz;
    EXPECT_GT(peak, 0.8 * c.peak) << c.wantHz;
  }
}

TEST(SynthLayer, LeavesTheSampleAloneWhenThereIsNothingToDo) {
  const std::vector<double> level(1000, 0.2);
  struct Case {
    std::vector<double> dst;
    double baseHz, amount;
    int sr;
  } cases[] = {
      {level, 440, 0, 44100},
      {level, 0, 0.5, 44100},
      {level, 440, 0.5, 0},
      {std::vector<double>(1000, 0.0), 440, 0.5, 44100},  // silent: no level to follow
      {{}, 440, 0.5, 44100},
  };
  for (Case& c : cases) {
    std::vector<double> before = c.dst;
    mixSynthLayer(c.dst, {}, c.sr, c.baseHz, c.amount);
    EXPECT_EQ(c.dst, before);
  }
}

}  // namespace
}  // namespace tv
