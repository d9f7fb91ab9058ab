#include "render/formant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "bank/romaji.h"
#include "render/params.h"
#include "support/audio_measure.h"

namespace tv {
namespace {

TEST(FormantVoice, LyricClassification) {
  struct Case {
    const char* lyric;
    const char* vowel;
    char cons;
  } cases[] = {
      {"ka", "a", 'p'}, {"shi", "i", 's'},  {"na", "a", 'm'},  {"a", "a", 0},    {"xyz", "a", 's'},
      {"lü", "u", 'm'}, {" KO ", "o", 'p'}, {"", "a", 0},      {"ve", "e", 0},   {"nv", "u", 'm'},
      {"か", "a", 0},   {"Tsu", "u", 'p'},  {"yue", "e", 'm'}, {"LÜ", "u", 'm'}, {"1", "a", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vowelOf(c.lyric), c.vowel) << c.lyric;
    EXPECT_EQ(consonantOf(c.lyric), c.cons) << c.lyric;
  }
}

TEST(FormantVoice, ResonatorHasUnityGainAtItsCentreAndClampsItsFrequency) {
  for (double freq : {300.0, 1200.0, 2500.0}) {
    resonator r = newResonator(freq, 100, 44100);
    double peak = 0;
    for (int i = 0; i < 44100; ++i) {
      double y = r.process(std::sin(2 * std::numbers::pi * freq * i / 44100.0));
      if (i > 22050) peak = std::max(peak, std::abs(y));
    }
    EXPECT_NEAR(peak, 1.0, 0.02) << freq;
  }
  // Above sr/2 − 100 and below 60 Hz the centre is clamped.
  resonator high = newResonator(30000, 100, 44100), edge = newResonator(21950, 100, 44100);
  EXPECT_DOUBLE_EQ(high.a1, edge.a1);
  resonator low = newResonator(10, 100, 44100), floor = newResonator(60, 100, 44100);
  EXPECT_DOUBLE_EQ(low.a1, floor.a1);
  onePole lp = newOnePole(2600, 44100);
  EXPECT_NEAR(lp.a, 1 - std::exp(-2 * std::numbers::pi * 2600 / 44100), 1e-15);
}

TEST(FormantVoice, NoiseStaysInRange) {
  double lo = 1, hi = -1;
  for (int i = 0; i < 100000; ++i) {
    double v = randFloat();
    ASSERT_GE(v, -1);
    ASSERT_LT(v, 1);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_LT(lo, -0.99);
  EXPECT_GT(hi, 0.99);
}

TEST(FormantVoice, VowelsHaveDistinctFormantPeaks) {
  test::Bands a = test::BandShares(SynthSyllable("a", 60, 0.55, "female"));
  test::Bands i = test::BandShares(SynthSyllable("i", 60, 0.55, "female"));
  test::Bands u = test::BandShares(SynthSyllable("u", 60, 0.55, "female"));
  // a: F1 near 0.9 kHz carries much of the power between 0.6 and 1.5 kHz.
  EXPECT_GT(a.mid, 0.3);
  EXPECT_GT(a.mid, 4 * u.mid);
  EXPECT_GT(a.mid, 4 * i.mid);
  EXPECT_LT(a.upperPeak_hz, 1500);
  // i: low F1 and a strong F2 near 2.6 kHz, its strongest frequency above 600 Hz.
  EXPECT_GE(i.upperPeak_hz, 2300);
  EXPECT_LE(i.upperPeak_hz, 3000);
  // u: low F1 and F2, so almost nothing reaches the upper band.
  EXPECT_GT(u.low, 0.85);
  EXPECT_LT(u.upperPeak_hz, 1200);
  EXPECT_LT(u.high, 0.5 * a.high);
  EXPECT_LT(u.high, 0.5 * i.high);
}

TEST(FormantVoice, SyllableLengthAndVoiceScale) {
  auto female = SynthSyllable("a", 60, 0.55, "female");
  EXPECT_EQ(female.size(), 24255u);
  double peak = 0;
  for (double v : female) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.05);
  EXPECT_LT(peak, 2);
  EXPECT_TRUE(SynthSyllable("a", 60, 0, "female").empty());
  EXPECT_EQ(formantScale("female"), 1.14);
  EXPECT_EQ(formantScale("male"), 0.9);
  EXPECT_EQ(formantScale(""), 0.9);
}

TEST(FormantVoice, RenderNoteBoundsAndEnvelope) {
  Note n;
  n.Pitch = 60;
  n.Length = 1;
  n.Lyric = "a";
  // Nothing for a non-positive length or a start at or past the end.
  std::vector<double> buf(44100, 0.0);
  renderNote(buf, 0, 0, n, nullptr, 1.14, 0);
  renderNote(buf, 1.0, 0.5, n, nullptr, 1.14, 0);
  for (double v : buf) ASSERT_EQ(v, 0);
  // A note running past the end is cut there: the tail never reaches its release.
  renderNote(buf, 0.5, 1.0, n, nullptr, 1.14, 0);
  for (size_t i = 0; i < 22050; ++i) ASSERT_EQ(buf[i], 0) << i;
  double tail = 0;
  for (size_t i = 44100 - 441; i < 44100; ++i) tail = std::max(tail, std::abs(buf[i]));
  EXPECT_GT(tail, 0.01);
  // A whole note ends in its release: the last 10 ms are far quieter than the middle.
  std::vector<double> whole(44100, 0.0);
  renderNote(whole, 0, 0.5, n, nullptr, 1.14, 0);
  double mid = 0, end = 0;
  for (size_t i = 8820; i < 13230; ++i) mid = std::max(mid, std::abs(whole[i]));
  for (size_t i = 22050 - 441; i < 22050; ++i) end = std::max(end, std::abs(whole[i]));
  for (size_t i = 22050; i < whole.size(); ++i) ASSERT_EQ(whole[i], 0);
  EXPECT_LT(end, 0.15 * mid);
}

}  // namespace
}  // namespace tv
