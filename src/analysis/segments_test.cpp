/*
 * Checks both segmenters against spans written as window counts or seconds. The probability cases
 * are a table run at threshold 0.5, with probs building long inputs from short run lists. The
 * energy cases use synthetic tones from toneSpans, and a seeded random test then checks ordering
 * and bounds for many lengths and rates. Span comparisons with known results go through
 * expectSegments, which allows for floating-point error.
 */
#include "analysis/segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tv {
namespace {

constexpr double W = kVADWindowSec;

void expectSegments(const std::vector<Segment>& got, const std::vector<Segment>& want) {
  // A size mismatch returns from this helper at once, so the loop never indexes past the shorter
  // list.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].Start, want[i].Start, 1e-9) << i;
    EXPECT_NEAR(got[i].End, want[i].End, 1e-9) << i;
  }
}

// Window probabilities from runs of (windows, probability).
std::vector<double> probs(std::initializer_list<std::pair<int, double>> runs) {
  std::vector<double> p;
  // With an int and a double, insert takes its count-and-value form: {2, 0.9} appends 0.9 twice.
  for (auto [n, v] : runs) p.insert(p.end(), n, v);
  return p;
}

TEST(SegmentsFromProbs, RawMergeAndMinimum) {
  struct Case {
    const char* name;
    std::vector<double> p;
    double minSilence, minSpeech;
    std::vector<Segment> want;
  };
  // Zeros for minSilence and minSpeech switch off merging and the length filter, which leaves the
  // raw spans visible. The 0.08 cases sit on either side of the limit: two windows last 0.064 s
  // and three last 0.096 s.
  const std::vector<Case> cases = {
      {"one raw segment", {0.2, 0.6, 0.7, 0.1}, 0, 0, {{1 * W, 3 * W}}},
      {"threshold is inclusive", {0.5, 0.49}, 0, 0, {{0, W}}},
      {"speech to the end", probs({{2, 0}, {5, 0.9}}), 0, 0, {{2 * W, 7 * W}}},
      {"gap of 6 windows (0.192 s) merges under 0.25",
       probs({{10, 0.9}, {6, 0}, {10, 0.9}}),
       0.25,
       0,
       {{0, 26 * W}}},
      {"gap of 10 windows (0.32 s) stays apart",
       probs({{10, 0.9}, {10, 0}, {10, 0.9}}),
       0.25,
       0,
       {{0, 10 * W}, {20 * W, 30 * W}}},
      {"two windows are dropped at 0.08", probs({{3, 0}, {2, 0.9}, {3, 0}}), 0.25, 0.08, {}},
      {"three windows are kept at 0.08",
       probs({{3, 0}, {3, 0.9}, {3, 0}}),
       0.25,
       0.08,
       {{3 * W, 6 * W}}},
      {"nothing", {}, 0.25, 0.08, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectSegments(SegmentsFromProbs(c.p, 0.5, c.minSilence, c.minSpeech), c.want);
  }
}

TEST(SpeechRatioOf, CountsWindowsAtThreshold) {
  EXPECT_EQ(SpeechRatioOf({}, 0.5), 0);
  EXPECT_DOUBLE_EQ(SpeechRatioOf(std::vector<double>{0.5, 0.1, 0.9, 0.2}, 0.5), 0.5);
}

// Audio at sr with a 440 Hz tone over the given spans (seconds) and silence elsewhere.
std::vector<double> toneSpans(int sr, double total, std::vector<std::pair<double, double>> on) {
  std::vector<double> y(static_cast<size_t>(total * sr), 0.0);
  for (auto [a, b] : on) {
    // The end is computed by the same product as the buffer length, so a span that ends at total
    // stays inside y. Spans must not reach beyond total.
    for (size_t i = static_cast<size_t>(a * sr); i < static_cast<size_t>(b * sr); ++i) {
      y[i] = 0.5 * std::sin(2 * M_PI * 440 * i / sr);
    }
  }
  return y;
}

// 881 samples are one short of the 882-sample window, and a level of 1e-7 is under the detector's
// 1e-6 floor. At 16000 Hz a window is 320 samples, so 2.01 s holds 100 whole windows and half of
// another.
TEST(EnergySegments, WindowsThresholdAndMerging) {
  EXPECT_TRUE(EnergySegments({}, 44100).empty());
  EXPECT_TRUE(EnergySegments(std::vector<double>(881, 0.5), 44100).empty());     // no whole window
  EXPECT_TRUE(EnergySegments(std::vector<double>(44100, 1e-7), 44100).empty());  // silent
  // At 44100 Hz the window is 882 samples: 1.0 s … 2.0 s lands on window edges 50 … 100.
  expectSegments(EnergySegments(toneSpans(44100, 4, {{1.0, 2.0}}), 44100), {{1.0, 2.0}});
  // 0.2 s apart merge, 0.4 s apart stay two.
  expectSegments(EnergySegments(toneSpans(16000, 3, {{0.5, 1.0}, {1.2, 1.5}}), 16000),
                 {{0.5, 1.5}});
  expectSegments(EnergySegments(toneSpans(16000, 3, {{0.5, 1.0}, {1.4, 1.5}}), 16000),
                 {{0.5, 1.0}, {1.4, 1.5}});
  // Sound to the very end closes at the end of the last whole window (2.0 s of 2.01 s).
  expectSegments(EnergySegments(toneSpans(16000, 2.01, {{1.0, 2.01}}), 16000), {{1.0, 2.0}});
}

TEST(EnergySegments, RandomAudioGivesOrderedSpansInside) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> amp(-1, 1);
  for (int round = 0; round < 20; ++round) {
    const int sr = 8000 + round * 1000;
    // Lengths run from 0 to 39999, so empty input and input shorter than a window are possible
    // too.
    std::vector<double> y(rng() % 40000);
    // About a quarter of the samples are loud and the rest a hundredth of that, so window levels
    // vary.
    for (double& v : y) v = amp(rng) * ((rng() % 4) == 0 ? 1 : 0.01);
    const std::vector<Segment> segs = EnergySegments(y, sr);
    // Starting below zero lets the first span begin at 0.
    double last = -1;
    for (const Segment& s : segs) {
      EXPECT_LT(s.Start, s.End);
      EXPECT_GE(s.Start, last);
      EXPECT_LE(s.End, static_cast<double>(y.size()) / sr + 1e-9);
      last = s.End;
    }
  }
}

}  // namespace
}  // namespace tv
