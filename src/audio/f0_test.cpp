#include "audio/f0.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tv {
namespace {

std::vector<double> sine(double hz, int sr, size_t n, double amp = 0.5) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = amp * std::sin(2 * std::numbers::pi * hz * i / sr);
  return x;
}

TEST(EstimateF0Test, SinesLandOnTheirLag) {
  struct Case {
    double hz;
    int sr;
    size_t n;
    double want, tolerance;
  } cases[] = {
      {220, 44100, 44100, 44100 / 200.0, 1e-9},  // the exact lag 200
      {100, 16000, 16000, 100, 1e-9},
      {440, 44100, 3000, 44100 / 100.0, 1e-9},  // shorter than 4096: the whole signal
      {65, 44100, 44100, 65, 0.5},              // a period of 678.5 samples
      {900, 44100, 44100, 44100 / 49.0, 1e-9},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(EstimateF0(sine(c.hz, c.sr, c.n), c.sr), c.want, c.tolerance) << c.hz;
  }
}

TEST(EstimateF0Test, HarmonicRichToneDoesNotDropAnOctave) {
  // A strong second harmonic makes lag 2T nearly as high as T; the first peak wins.
  const auto fund = sine(200, 16000, 8000), second = sine(400, 16000, 8000, 0.4);
  std::vector<double> x(fund.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = fund[i] + second[i];
  EXPECT_NEAR(EstimateF0(x, 16000), 200, 1e-9);
}

TEST(EstimateF0Test, NoPitchGivesZero) {
  EXPECT_EQ(EstimateF0(sine(220, 44100, 2047), 44100), 0);      // too short
  EXPECT_EQ(EstimateF0(std::vector<double>(44100), 44100), 0);  // silence
  EXPECT_EQ(EstimateF0(sine(220, 44100, 8192), 0), 0);
  EXPECT_EQ(EstimateF0(sine(220, 44100, 8192), -44100), 0);
  EXPECT_EQ(EstimateF0(sine(220, 44100, 8192), 100), 0);  // no lag range at all
  // Below 1 kHz sampling the lag range starts at 0: that is no period, not infinity.
  EXPECT_TRUE(std::isfinite(EstimateF0(sine(20, 600, 8192), 600)));
}

}  // namespace
}  // namespace tv
