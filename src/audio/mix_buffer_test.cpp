#include "audio/mix_buffer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/wav.h"

namespace tv {
namespace {

TEST(MixBuffer, SumsPiecesAndPacksLikeTheDoubleMix) {
  // Overlapping pieces, one running past the end: the same rendered audio as a double
  // mix of the same pieces, cut at the same length.
  const std::vector<double> a = {0.25, -0.5, 0.125, 0.75};
  const std::vector<double> b = {0.5, 0.5, 0.5, 0.5, 0.5};
  MixBuffer mix(6);
  mix.add(0, a);
  mix.add(3, b);
  mix.add(6, b);  // wholly past the end
  std::vector<double> expected(6, 0.0);
  for (size_t i = 0; i < a.size(); ++i) expected[i] += a[i];
  for (size_t i = 3; i < 6; ++i) expected[i] += b[i - 3];
  for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(mix.at(i), expected[i]) << i;
  EXPECT_EQ(std::move(mix).pack(), PackRenderedAudio(expected));
}

TEST(MixBuffer, SilenceAndAnEmptyMixPackAsSilence) {
  EXPECT_EQ(MixBuffer(5).pack(), std::vector<uint8_t>(20, 0));
  EXPECT_TRUE(MixBuffer(0).pack().empty());
}

}  // namespace
}  // namespace tv
