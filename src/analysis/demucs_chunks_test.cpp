#include "analysis/demucs_chunks.h"

#include <gtest/gtest.h>

#include <random>

namespace tv {
namespace {

TEST(DemucsChunks, CountAtTheStrideBoundary) {
  struct Case {
    size_t frames, chunks;
  };
  for (Case c : {Case{1, 1}, Case{1000, 1}, Case{257985, 1}, Case{257986, 2}, Case{2 * 257985, 2},
                 Case{2 * 257985 + 1, 3}}) {
    EXPECT_EQ(demucsChunkCount(c.frames), c.chunks) << c.frames;
  }
}

TEST(DemucsChunks, WindowRampsAndOverlapSum) {
  const std::vector<double>& w = demucsWindow();
  ASSERT_EQ(w.size(), kDemucsWindowFrames);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w.back(), 0);
  EXPECT_DOUBLE_EQ(w[1], 1.0 / 85995);
  EXPECT_EQ(w[85995], 1);
  EXPECT_EQ(w[kDemucsWindowFrames - 85996], 1);
  // Fade-out of one window plus fade-in of the next is constant over the overlap.
  for (size_t i = 0; i < kDemucsFadeFrames; i += 997) {
    EXPECT_NEAR(w[kDemucsStrideFrames + i] + w[i], 85994.0 / 85995, 1e-12) << i;
  }
}

// Feeding each chunk's input back as "vocals" (zeros elsewhere) must restore the mix.
TEST(DemucsChunks, IdentityRoundTripOverThreeChunks) {
  const size_t frames = 2 * kDemucsStrideFrames + 1000;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<float> u(-0.9f, 0.9f);
  std::vector<float> mix(2 * frames);
  for (float& v : mix) v = u(rng);
  DemucsAccumulator acc(frames);
  ASSERT_EQ(demucsChunkCount(frames), 3u);
  std::vector<float> input(2 * kDemucsWindowFrames), output(8 * kDemucsWindowFrames);
  for (size_t c = 0; c < 3; ++c) {
    acc.fillInput(mix, c, input);
    std::fill(output.begin(), output.end(), 0.0f);
    std::copy(input.begin(), input.end(), output.begin() + 6 * kDemucsWindowFrames);
    acc.add(c, output);
  }
  EXPECT_EQ(acc.chunkLength(2), 1000u);
  const auto stems = std::move(acc).finish();
  for (size_t s = 0; s < 3; ++s) {
    for (float v : stems[s]) ASSERT_EQ(v, 0);
  }
  EXPECT_EQ(stems[3][0], 0);  // the first frame has weight 0 in its only window
  EXPECT_EQ(stems[3][1], 0);
  for (size_t i = 2; i < mix.size(); ++i) {
    ASSERT_NEAR(stems[3][i], mix[i], 1e-6) << i;
  }
}

}  // namespace
}  // namespace tv
