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

// A track kept by the mixer: rendered audio read back as floats in place (exactly the
// samples ReadWAV gives), then packed frame by frame over itself, each frame free to read
// its own sample.
TEST(MixBuffer, TakesRenderedAudioAndPacksFramesInPlace) {
  const std::vector<double> song = {0.5, -0.25, 0.125, -1.0, 0.0};
  std::vector<uint8_t> rendered = PackRenderedAudio(song);
  const uint8_t* storage = rendered.data();
  MixBuffer track = MixBuffer::FromRendered(std::move(rendered));
  ASSERT_EQ(track.size(), song.size());
  const std::vector<double> peakNormalised = {0.425, -0.2125, 0.10625, -0.85, 0.0};
  for (size_t i = 0; i < song.size(); ++i) {
    EXPECT_EQ(track.at(i), static_cast<float>(floatToPCM16(peakNormalised[i]) / 32768.0)) << i;
  }
  const MixBuffer& own = track;
  std::vector<double> seen;
  std::vector<uint8_t> frames = std::move(track).packFrames([&](size_t i) {
    seen.push_back(own.at(i));
    return std::pair{own.at(i) * 0.5, -own.at(i)};
  });
  EXPECT_EQ(frames.data(), storage);  // no second buffer
  ASSERT_EQ(frames.size(), 20u);
  auto pcm = [&](size_t k) { return static_cast<int16_t>(frames[2 * k] | frames[2 * k + 1] << 8); };
  for (size_t i = 0; i < song.size(); ++i) {
    EXPECT_EQ(pcm(2 * i), floatToPCM16(seen[i] * 0.5)) << i;
    EXPECT_EQ(pcm(2 * i + 1), floatToPCM16(-seen[i])) << i;
  }
}

TEST(MixBuffer, SilenceAndAnEmptyMixPackAsSilence) {
  EXPECT_EQ(MixBuffer(5).pack(), std::vector<uint8_t>(20, 0));
  EXPECT_TRUE(MixBuffer(0).pack().empty());
}

}  // namespace
}  // namespace tv
