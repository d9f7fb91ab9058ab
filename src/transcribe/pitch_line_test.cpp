#include "transcribe/pitch_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/params.h"

namespace tv {
namespace {

constexpr double kHop = 0.01;

// A sung line (MIDI, fractional) sampled every 10 ms into an F0 track in Hz.
template <typename Line>
std::vector<float> trackOf(double seconds, Line line) {
  std::vector<float> f0(static_cast<size_t>(seconds / kHop));
  for (size_t i = 0; i < f0.size(); ++i) f0[i] = static_cast<float>(midiToHz(line(i * kHop)));
  return f0;
}

// The largest distance, in cents, between the line the points draw and the recording.
template <typename Line>
double worstCents(const std::vector<PitPoint>& pts, int64_t pitch, double start, double dur,
                  Line line) {
  double worst = 0;
  for (double t = start; t < start + dur - 1e-9; t += kHop) {
    const double drawn = static_cast<double>(pitch) + interpPit(pts, t - start);
    worst = std::max(worst, std::fabs(drawn - line(t)) * 100);
  }
  return worst;
}

TEST(PitchLine, FollowsVibratoAndGlideWithFewPoints) {
  // 1.2 s on MIDI 60 with a 5.5 Hz vibrato of ±0.6 semitone, then a 0.25 s glide up to 64.
  auto line = [](double t) {
    if (t < 1.2) return 60 + 0.6 * std::sin(2 * std::numbers::pi * 5.5 * t);
    return 60 + 4 * std::min(1.0, (t - 1.2) / 0.25);
  };
  const std::vector<float> f0 = trackOf(2.0, line);
  const std::vector<PitPoint> pts = PitchLine(f0, kHop, 0.3, 1.2, 60);
  ASSERT_GE(pts.size(), 8u);
  EXPECT_LE(pts.size(), kMaxPitchPoints);
  EXPECT_LT(worstCents(pts, 60, 0.3, 1.15, line), 30);
  EXPECT_NEAR(pts.front().T, 0, kHop);
  EXPECT_NEAR(pts.back().T, 1.19, kHop);  // the last frame inside the note
}

TEST(PitchLine, WideFastVibratoStillFitsTheLimit) {
  auto line = [](double t) { return 62 + 1.0 * std::sin(2 * std::numbers::pi * 7 * t); };
  const std::vector<float> f0 = trackOf(6.0, line);
  const std::vector<PitPoint> pts = PitchLine(f0, kHop, 0, 6.0, 62);
  EXPECT_LE(pts.size(), kMaxPitchPoints);
  EXPECT_GE(pts.size(), 2u);
}

TEST(PitchLine, SkipsUnvoicedFramesAndClampsOffsets) {
  std::vector<float> f0(100, 0.0f);
  f0[10] = static_cast<float>(midiToHz(61));
  f0[50] = static_cast<float>(midiToHz(90));  // far above: held at +12
  const std::vector<PitPoint> pts = PitchLine(f0, kHop, 0, 1, 60);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_NEAR(pts[0].T, 0.1, 1e-9);
  EXPECT_NEAR(pts[0].Off, 1, 1e-4);
  EXPECT_EQ(pts[1].Off, 12);
  EXPECT_TRUE(PitchLine(std::vector<float>(100, 0.0f), kHop, 0, 1, 60).empty());
  EXPECT_TRUE(PitchLine(f0, kHop, 2, 1, 60).empty());  // after the track's end
}

TEST(PitchUnclear, MarksNotesSungBetweenKeysOrMostlyUnclear) {
  auto steady = [](double semis) {
    return std::vector<float>(100, static_cast<float>(midiToHz(semis)));
  };
  EXPECT_FALSE(PitchUnclear(steady(60.2), kHop, 0, 1, 60));
  EXPECT_TRUE(PitchUnclear(steady(60.45), kHop, 0, 1, 60));  // nearly as close to 61
  std::vector<float> f0 = steady(60);
  for (size_t i = 0; i < 30; ++i) f0[i] = 0;                                  // unvoiced
  EXPECT_FALSE(PitchUnclear(f0, kHop, 0, 1, 60));                             // 70 % clear
  for (size_t i = 30; i < 45; ++i) f0[i] = static_cast<float>(midiToHz(63));  // elsewhere
  EXPECT_TRUE(PitchUnclear(f0, kHop, 0, 1, 60));                              // 55 % clear
  EXPECT_FALSE(PitchUnclear(f0, kHop, 0.5, 0.5, 60));
  EXPECT_TRUE(PitchUnclear(f0, kHop, 0, 0.2, 60));  // nothing voiced
}

}  // namespace
}  // namespace tv
