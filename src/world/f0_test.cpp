// F0 accuracy and voicing of both estimators on tones with vibrato, silence and noise.
#include <gtest/gtest.h>

#include "world/analysis.h"
#include "world/world_test_util.h"

namespace tv::world {
namespace {

using test::Wave;

struct ToneCase {
  Wave wave;
  double base_hz;
};

// The bool sets AnalysisOptions::fast, so both estimators have to pass on the same tones.
class F0Accuracy : public ::testing::TestWithParam<std::tuple<ToneCase, bool>> {};

TEST_P(F0Accuracy, FollowsVibratoWithinOnePercent) {
  auto [tone, fast] = GetParam();
  const double depth = 0.5, rate = 5.5, seconds = 0.8;
  auto x = test::Tone(tone.wave, tone.base_hz, depth, rate, seconds);
  AnalysisOptions options;
  options.fast = fast;
  auto f0 = EstimateF0(x, test::kFs, options);
  int checked = 0, voiced = 0;
  double worst = 0;
  for (std::size_t i = 0; i < f0.size(); ++i) {
    double t = static_cast<double>(i) * kFramePeriodMs / 1000;
    if (t < 0.06 || t > seconds - 0.06) continue;  // the ends belong to the onset logic
    ++checked;
    // Unvoiced frames count as checked but add no error. Without the voicing quota below, an
    // estimator that voiced nothing would pass with worst = 0.
    if (f0[i] <= 0) continue;
    ++voiced;
    double truth = test::VibratoHz(tone.base_hz, depth, rate, t);
    worst = std::max(worst, std::abs(f0[i] / truth - 1));
  }
  // Integer arithmetic rounds the quota down: 137 checked frames need 13015 / 100 = 130 voiced
  // ones.
  EXPECT_GE(voiced, checked * 95 / 100) << "voiced " << voiced << " of " << checked;
  EXPECT_LE(worst, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Tones, F0Accuracy,
    ::testing::Combine(::testing::Values(ToneCase{Wave::Sine, 80}, ToneCase{Wave::Sine, 220},
                                         ToneCase{Wave::Sine, 440}, ToneCase{Wave::Sine, 1000},
                                         ToneCase{Wave::Sawtooth, 80},
                                         ToneCase{Wave::Sawtooth, 110},
                                         ToneCase{Wave::Sawtooth, 660},
                                         ToneCase{Wave::Sawtooth, 1000}),
                       ::testing::Bool()),
    [](const auto& info) {
      // GoogleTest needs unique alphanumeric names, so the frequency is cut to an integer, as in
      // Sine80Fast or Sawtooth660Harvest. Two tones of one wave that differ only after the decimal
      // point would collide.
      const ToneCase& tone = std::get<0>(info.param);
      return std::string(tone.wave == Wave::Sine ? "Sine" : "Sawtooth") +
             std::to_string(static_cast<int>(tone.base_hz)) +
             (std::get<1>(info.param) ? "Fast" : "Harvest");
    });

TEST(F0, SilenceNoiseAndTinyInputsAreUnvoiced) {
  struct Case {
    const char* name;
    std::vector<double> x;
  };
  Case cases[] = {
      {"silence", std::vector<double>(test::kFs / 2, 0.0)},
      {"white noise", test::WhiteNoise(0.8, 0.3)},
      {"dc offset", std::vector<double>(test::kFs / 2, 0.25)},
      {"one sample", std::vector<double>(1, 0.5)},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    for (bool fast : {false, true}) {
      AnalysisOptions options;
      options.fast = fast;
      auto f0 = EstimateF0(c.x, test::kFs, options);
      // The frame count has to match for the empty and one-sample inputs too.
      EXPECT_EQ(f0.size(), FrameCount(c.x.size(), test::kFs)) << c.name;
      // The limit below is one frame in 50, rounded down: 161 frames allow 3, and results shorter
      // than 50 frames allow none.
      std::size_t voiced_frames = std::count_if(f0.begin(), f0.end(), [](double f) { return f > 0; });
      // A stray frame in noise is tolerable; a voiced stretch is not.
      EXPECT_LE(voiced_frames, f0.size() / 50) << c.name << (fast ? " fast" : "");
    }
  }
}

TEST(F0, ToneAfterSilenceStaysUnvoicedInTheSilence) {
  auto tone = test::Tone(Wave::Sawtooth, 200, 0, 0, 0.4);
  // Builds 0.3 s of silence, 0.4 s of tone and 0.3 s of silence, so the tone spans 0.3 to 0.7 s.
  std::vector<double> x(test::kFs * 3 / 10, 0.0);
  x.insert(x.end(), tone.begin(), tone.end());
  x.resize(x.size() + test::kFs * 3 / 10, 0.0);
  for (bool fast : {false, true}) {
    AnalysisOptions options;
    options.fast = fast;
    auto f0 = EstimateF0(x, test::kFs, options);
    for (std::size_t i = 0; i < f0.size(); ++i) {
      double t = static_cast<double>(i) * kFramePeriodMs / 1000;
      // Voicing may spill up to 30 ms past the tone; further out F0 must be exactly 0. More than
      // 50 ms inside the tone it must be within 2 Hz, or 1%. The strips between are not checked,
      // as an analysis window there straddles the edge.
      if (t < 0.27 || t > 0.73) {
        EXPECT_EQ(f0[i], 0) << "t=" << t << (fast ? " fast" : "");
      } else if (t > 0.35 && t < 0.65) {
        EXPECT_NEAR(f0[i], 200, 2) << "t=" << t << (fast ? " fast" : "");
      }
    }
  }
}

}  // namespace
}  // namespace tv::world
