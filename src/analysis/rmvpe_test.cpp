/*
 * Tests pitch extraction at two levels: the pure helpers get hand-made salience and mel data whose
 * results can be worked out exactly, and the fixture sends synthetic samples through a loaded
 * model. Expected pitches are rebuilt here from the decoder's own bin-to-cents formula, so a
 * change to its constants must be made in both places. Each fixture test gets its own engine from
 * SetUp, so one test may close it without affecting the others.
 */
#include "analysis/rmvpe.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/test_models.h"

namespace tv {
namespace {

double hzOfBinAverage(double cents) { return 10 * std::pow(2.0, cents / 1200); }

TEST(DecodeRMVPE, PeakThresholdAndEdges) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, float>> salience;  // bin, value (others 0)
    double wantHz;
  };
  // Bin 183 lies at about 5657.38 cents above 10 Hz, which is about 262.5 Hz.
  const double c183 = 20 * 183 + 1997.379408437619;
  // The expected values follow from the weights. In the bin 0 case, bins 0 and 4 weigh 0.6 and
  // 0.2, which gives the divisor 0.8, and bin 5 is out of reach. In the last case 0.05 − 1.0
  // leaves a negative total, so no average is taken although the peak passes the threshold.
  const std::vector<Case> cases = {
      {"single peak", {{183, 0.9f}}, hzOfBinAverage(c183)},
      {"just below 0.03 is unvoiced", {{183, 0.0299f}}, 0},
      {"0.03 is voiced", {{183, 0.03f}}, hzOfBinAverage(c183)},
      {"neighbours pull the average",
       {{100, 0.5f}, {101, 0.5f}},
       hzOfBinAverage(20 * 100.5 + 1997.379408437619)},
      {"bins further than 4 away do not count",
       {{100, 0.5f}, {105, 0.4f}},
       hzOfBinAverage(20 * 100 + 1997.379408437619)},
      {"ties take the first bin",
       {{50, 0.5f}, {300, 0.5f}},
       hzOfBinAverage(20 * 50 + 1997.379408437619)},
      {"bin 0 averages 0 … 4 only",
       {{0, 0.6f}, {4, 0.2f}, {5, 0.2f}},
       hzOfBinAverage((0.6 * 1997.379408437619 + 0.2 * (80 + 1997.379408437619)) / 0.8)},
      {"bin 359 averages 355 … 359 only",
       {{359, 0.6f}, {355, 0.2f}, {354, 0.2f}},
       hzOfBinAverage((0.6 * (7180 + 1997.379408437619) + 0.2 * (7100 + 1997.379408437619)) / 0.8)},
      {"a negative neighbourhood sum stays unvoiced", {{10, 0.05f}, {11, -1.0f}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two frames: the case, then a padding frame that must be ignored.
    std::vector<float> hidden(2 * kRMVPEBins, 0.0f);
    for (auto [bin, v] : c.salience) hidden[bin] = v;
    hidden[kRMVPEBins + 200] = 1;
    const std::vector<float> f0 = decodeRMVPE(hidden, 1);
    ASSERT_EQ(f0.size(), 1u);
    // The tolerance is relative, so for the unvoiced cases it shrinks to zero and the result must
    // be exactly 0.
    EXPECT_NEAR(f0[0], c.wantHz, c.wantHz * 1e-5);
  }
}

TEST(RMVPEInput, PadsToMultiplesOf32ByReflection) {
  EXPECT_EQ(rmvpePaddedFrames(1), 32u);
  EXPECT_EQ(rmvpePaddedFrames(32), 32u);
  EXPECT_EQ(rmvpePaddedFrames(33), 64u);
  std::vector<std::vector<double>> mel(30, std::vector<double>(128, 0.0));
  for (size_t i = 0; i < mel.size(); ++i) {
    // Each cell encodes its own frame and band, so a swapped index shows up: band 5 of frame 7
    // holds 5007, while band 7 of frame 5 holds 7005.
    for (size_t m = 0; m < 128; ++m) mel[i][m] = i + 1000.0 * m;
  }
  const std::vector<float> input = rmvpeInput(mel, 32);
  ASSERT_EQ(input.size(), 128u * 32);
  EXPECT_EQ(input[5 * 32 + 7], 5007);  // band-major
  EXPECT_EQ(input[30], 28);            // frame 30 mirrors frame 2·30 − 30 − 2 = 28
  EXPECT_EQ(input[31], 27);
  // A single frame has nothing to mirror: the padding clamps to it.
  const std::vector<float> one = rmvpeInput({std::vector<double>(128, 3.0)}, 32);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(one[i], 3);
}

class RMVPEModel : public ::testing::Test {
 protected:
  void SetUp() override {
    auto engine = LoadRMVPE(test::AnalysisModel("rmvpe.onnx"));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an engine
    // that did not load.
    ASSERT_TRUE(engine) << engine.error().text();
    rmvpe = std::move(*engine);
  }
  RMVPEEngine rmvpe;
};

TEST_F(RMVPEModel, LengthsAndFrameCounts) {
  auto shortInput = rmvpe.ExtractF0(std::vector<double>(1023, 0.1), 16000);
  ASSERT_FALSE(shortInput);
  EXPECT_EQ(shortInput.error().text(), "音频太短");
  // The 1024-sample minimum counts samples at the caller's rate, before resampling, so the same
  // length is refused at 44100 Hz too.
  auto shortHigh = rmvpe.ExtractF0(std::vector<double>(1023, 0.1), 44100);
  ASSERT_FALSE(shortHigh);
  EXPECT_EQ(shortHigh.error().text(), "音频太短");
  auto minimal = rmvpe.ExtractF0(std::vector<double>(1024, 0.0), 16000);
  ASSERT_TRUE(minimal) << minimal.error().text();
  EXPECT_EQ(minimal->size(), 7u);  // 1024 / 160 + 1 frames
  // One second at 44100 Hz is resampled to 16000 samples: 101 frames (padded to 128 inside).
  auto second = rmvpe.ExtractF0(test::ToneBetween(44100, 1, 0, 1), 44100);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->size(), 101u);
}

TEST_F(RMVPEModel, LoudFramesCarryThePeakPitch) {
  // Frames are 10 ms apart: frames 10 and 190 fall at 0.1 s and 1.9 s, outside the tone, and frame
  // 100 falls at 1.0 s, in its middle.
  auto f0 = rmvpe.ExtractF0(test::ToneBetween(16000, 2, 0.5, 1.5), 16000);
  ASSERT_TRUE(f0) << f0.error().text();
  ASSERT_EQ(f0->size(), 201u);
  const double want = 10 * std::pow(2.0, (20 * 183 + 1997.379408437619) / 1200);
  EXPECT_EQ((*f0)[10], 0);
  EXPECT_EQ((*f0)[190], 0);
  EXPECT_NEAR((*f0)[100], want, 0.01);
}

TEST_F(RMVPEModel, ClosedOrFailingEngines) {
  rmvpe.Close();
  auto closed = rmvpe.ExtractF0(std::vector<double>(2048, 0.1), 16000);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "RMVPE 未加载");
  rmvpe.Close();  // twice is fine
  // A graph with another contract makes the run fail with the wrapped runtime error.
  auto wrong = LoadRMVPE(test::AnalysisModel("htdemucs.onnx"));
  // Loading does not reject the foreign graph; the mismatch surfaces only when the model runs.
  ASSERT_TRUE(wrong);
  auto failed = wrong->ExtractF0(std::vector<double>(2048, 0.1), 16000);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("RMVPE 推理失败: ")) << failed.error().text();
}

}  // namespace
}  // namespace tv
