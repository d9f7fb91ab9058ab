// Time and pitch edits, morphing, and safety of the whole chain on degenerate input.
#include "world/modify.h"

#include <gtest/gtest.h>

#include "world/morph.h"
#include "world/note_render.h"
#include "world/world_test_util.h"

namespace tv::world {
namespace {

// Takes a copy because both the erase and nth_element rearrange it.
double MedianOf(std::vector<double> v) {
  std::erase_if(v, [](double f) { return f <= 0; });
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Checks the stretched track directly, then again on audio synthesised from it, so voicing that
// leaks in at either step shows up.
TEST(Modify, StretchDoublesLengthAndKeepsUnvoicedUnvoiced) {
  // 0.2 s silence, 0.4 s vowel, 0.2 s noise.
  std::vector<double> x(test::kFs / 5, 0.0);
  auto vowel = test::Vowel(200, 0.4);
  auto noise = test::WhiteNoise(0.2, 0.05);
  x.insert(x.end(), vowel.begin(), vowel.end());
  x.insert(x.end(), noise.begin(), noise.end());
  Analysis a = Analyze(x, test::kFs);
  Analysis stretched = Stretch(a, 1.6);
  auto y = Synthesize(stretched);
  // The tolerance is just over one 5 ms frame, since length is set in whole frames.
  EXPECT_NEAR(static_cast<double>(y.size()) / test::kFs, 1.6, 0.006);
  for (std::size_t j = 0; j < stretched.Frames(); ++j) {
    double t_out = static_cast<double>(j) * 0.005;
    double t_in = t_out / 2;
    // The vowel occupies 0.2 to 0.6 s of source time; 20 ms on each side is left unchecked, as the
    // voicing decision may fall slightly off the true boundary.
    if (t_in < 0.18 || t_in > 0.62) {
      EXPECT_EQ(stretched.f0[j], 0) << "t_in=" << t_in;
    }
  }
  auto f0 = EstimateF0(y, test::kFs, {});
  for (std::size_t j = 0; j < f0.size(); ++j) {
    double t_in = static_cast<double>(j) * 0.005 / 2;
    // A wider 50 ms margin, because these frames have been through synthesis and a second pitch
    // estimate.
    if (t_in < 0.15 || t_in > 0.65) {
      EXPECT_EQ(f0[j], 0) << "resynthesised t_in=" << t_in;
    }
  }
}

TEST(Modify, OctaveUpDoublesF0AndKeepsTheEnvelope) {
  auto x = test::Vowel(150, 0.6);
  Analysis a = Analyze(x, test::kFs);
  Analysis up = a;
  Transpose(up, 12);
  auto y = Synthesize(up);
  auto f0_out = EstimateF0(y, test::kFs, {});
  // Compared with the measured median rather than the nominal 150 Hz, so a small bias of the
  // estimator cancels.
  EXPECT_NEAR(MedianOf(f0_out) / MedianOf(a.f0), 2.0, 0.02);
  // Envelope at the same frames, re-analysed with each signal's own F0.
  std::vector<bool> mask(a.Frames(), false);
  // Leaves out 20 frames, or 100 ms, at each end, and any frame unvoiced in either signal.
  for (std::size_t i = 20; i + 20 < a.Frames(); ++i) mask[i] = a.f0[i] > 0 && f0_out[i] > 0;
  auto env_in = test::MeanLogEnvelope(x, test::kFs, a.f0, mask, 4000);
  auto env_out = test::MeanLogEnvelope(y, test::kFs, f0_out, mask, 4000);
  // The mean difference is removed first, so the test judges the envelope's shape and ignores an
  // overall level change.
  double offset = 0;
  for (std::size_t k = 0; k < env_in.size(); ++k) offset += env_out[k] - env_in[k];
  offset /= static_cast<double>(env_in.size());
  double sq = 0;
  // From 300 Hz: below the new F0 there is no harmonic to measure.
  std::size_t from = 300 * a.FftSize() / test::kFs;
  for (std::size_t k = from; k < env_in.size(); ++k) {
    // Converts a natural-log power difference to decibels.
    double d = 10 / std::log(10.0) * (env_out[k] - env_in[k] - offset);
    sq += d * d;
  }
  EXPECT_LE(std::sqrt(sq / static_cast<double>(env_in.size() - from)), 3.5);
}

TEST(Modify, NoteFollowsItsPitchCurve) {
  auto x = test::Vowel(220, 0.5);
  // Rises four semitones in 0.4 s and then holds, passing through 0 at 0.2 s, where the note
  // should be exactly 330 Hz.
  const std::vector<CurvePoint> curve = {{0.0, -2.0}, {0.4, 2.0}, {1.0, 2.0}};
  auto y = RenderNote(x, test::kFs, 330, 0.8, curve, false);
  ASSERT_TRUE(y);
  auto f0 = EstimateF0(*y, test::kFs, {});
  int checked = 0;
  for (std::size_t j = 0; j < f0.size(); ++j) {
    double t = static_cast<double>(j) * 0.005;
    // Skips the edges of the 0.8 s note, where the estimator sees only part of its context.
    if (t < 0.08 || t > 0.72 || f0[j] <= 0) continue;
    double semi = t < 0.4 ? -2.0 + 4.0 * t / 0.4 : 2.0;
    EXPECT_NEAR(f0[j] / (330 * std::pow(2.0, semi / 12)), 1.0, 0.01) << "t=" << t;
    ++checked;
  }
  // About 129 frames lie in the tested span; without this count, a note that came out unvoiced
  // would pass with nothing checked.
  EXPECT_GT(checked, 100);
  // Without a curve the note is flat at the target.
  auto flat = RenderNote(x, test::kFs, 330, 0.8, {}, true);
  ASSERT_TRUE(flat);
  EXPECT_NEAR(MedianOf(EstimateF0(*flat, test::kFs, {})), 330, 3.3);
}

// A recording that drifts by two semitones with a little fast jitter and an unvoiced gap:
// the drift goes, the jitter stays (within its bound), the gap stays unvoiced.
TEST(Modify, FineJitterKeepsJitterAndDropsTheDrift) {
  const std::size_t frames = 200;
  std::vector<double> f0(frames), jitter_cents(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // At most 12 cents in total, so the 20 cent bound doesn't clip the jitter itself. Both sines
    // are fast enough to average out over the 31-frame trend window.
    jitter_cents[i] = 8 * std::sin(static_cast<double>(i) * 2.1) + 4 * std::sin(i * 0.9 + 1);
    // One cent per frame, which a symmetric window removes completely.
    const double drift = 200.0 * static_cast<double>(i) / frames;  // cents, a steady ramp
    f0[i] = 220 * std::pow(2.0, (drift + jitter_cents[i]) / 1200);
  }
  for (std::size_t i = 90; i < 100; ++i) f0[i] = 0;
  f0[150] = 220 * 4;  // a two-octave spike is held to the bound
  const std::vector<double> out = FineJitterF0(f0, 200);
  ASSERT_EQ(out.size(), frames);
  double kept = 0, input = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    if (f0[i] <= 0) {
      EXPECT_EQ(out[i], 0) << i;
      continue;
    }
    const double cents = 1200 * std::log2(out[i] / 200);
    EXPECT_LE(std::abs(cents), 20 + 1e-9) << i;
    // Frames 21 to 69 have a full window of 15 frames on each side within the first run, which
    // ends at 89. The spike lies in the second run; it lifts the trend of frames within 15 of it
    // by about 70 cents, which pushes them towards the lower bound.
    if (i > 20 && i < 70) {  // away from the spike and the run ends
      kept += cents * jitter_cents[i];
      input += jitter_cents[i] * jitter_cents[i];
    }
  }
  EXPECT_NEAR(1200 * std::log2(out[150] / 200), 20, 1e-9);
  // The kept deviation follows the injected jitter (a regression slope near one).
  EXPECT_NEAR(kept / input, 1.0, 0.15);
  // Without a usable reference, voiced frames come out as 0 too.
  EXPECT_EQ(FineJitterF0(f0, 0), std::vector<double>(frames, 0.0));
}

// Each request must be refused with an empty result: zero and NaN pitch, zero, infinite and
// enormous durations, and pitches too high for the sample rate, such as 440 Hz at a rate of 100.
// An empty recording is refused as well.
TEST(Modify, RejectsBadNoteRequests) {
  auto x = test::Vowel(220, 0.2);
  struct Case {
    int fs;
    double hz, sec;
  };
  for (const Case& c : {Case{test::kFs, 0, 1}, Case{test::kFs, NAN, 1}, Case{test::kFs, 440, 0},
                        Case{test::kFs, 440, INFINITY}, Case{test::kFs, 440, 1e9},
                        Case{100, 440, 1}, Case{test::kFs, 30000, 1}}) {
    EXPECT_FALSE(RenderNote(x, c.fs, c.hz, c.sec, {}, true)) << c.fs << " " << c.hz << " " << c.sec;
  }
  EXPECT_FALSE(RenderNote(std::vector<double>{}, test::kFs, 440, 1, {}, true));
}

// Covers both ends and the middle of the blend, then the inputs that can't be blended: differing
// FFT sizes or sample rates, an alpha outside 0 to 1 or NaN, and an empty second sound.
TEST(Morph, EndsReproduceTheInputsAndTheMiddleBlends) {
  auto a = test::Vowel(160, 0.5, test::kFs, 700, 1200);
  auto b = test::Vowel(320, 0.8, test::kFs, 400, 2200);
  Analysis aa = Analyze(a, test::kFs), ab = Analyze(b, test::kFs);
  EXPECT_FALSE(MorphAnalyses(aa, AnalyzeWithF0(b, test::kFs, ab.f0, 1024), 0.5))
      << "FFT sizes differ";
  auto zero = MorphAnalyses(aa, ab, 0);
  ASSERT_TRUE(zero);
  auto from_zero = Synthesize(*zero), from_a = Synthesize(aa);  // alpha 0 is A
  ASSERT_EQ(from_zero.size(), from_a.size());
  for (std::size_t i = 0; i < from_a.size(); ++i) ASSERT_NEAR(from_zero[i], from_a[i], 1e-9);
  for (double alpha : {0.5, 1.0}) {
    auto m = Morph(a, b, test::kFs, alpha);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size(), Synthesize(aa).size()) << "B is aligned to A's length";
    // Pitch is expected to blend in log: alpha 0.5 between 160 and 320 Hz gives their geometric
    // mean, about 226 Hz, not 240.
    double expected = std::exp((1 - alpha) * std::log(160.0) + alpha * std::log(320.0));
    EXPECT_NEAR(MedianOf(EstimateF0(*m, test::kFs, {})) / expected, 1.0, 0.02) << alpha;
  }
  EXPECT_FALSE(MorphAnalyses(aa, ab, 1.5));
  EXPECT_FALSE(MorphAnalyses(aa, ab, NAN));
  Analysis other_rate = Analyze(a, 22050);
  EXPECT_FALSE(MorphAnalyses(aa, other_rate, 0.5));
  EXPECT_FALSE(Morph(a, std::vector<double>{}, test::kFs, 0.5));
}

// Runs analysis and synthesis on signals that invite division by zero or logarithms of zero, with
// both settings of the fast option.
TEST(Safety, DegenerateInputsGiveFiniteOutput) {
  std::vector<double> clipped = test::Vowel(200, 0.3);
  // A gain of 20 before the clamp flattens the peaks into long stretches at ±1.
  for (double& v : clipped) v = std::clamp(v * 20, -1.0, 1.0);
  struct Case {
    const char* name;
    std::vector<double> x;
  };
  const Case cases[] = {
      {"zeros", std::vector<double>(test::kFs / 4, 0.0)},
      {"dc", std::vector<double>(test::kFs / 4, 0.7)},
      {"clipped", clipped},
      {"ten samples", std::vector<double>(10, 0.3)},
      {"shorter than a window", test::Vowel(100, 0.01)},
      {"impulse",
       [] {
         std::vector<double> v(4000, 0.0);
         v[2000] = 1;
         return v;
       }()},
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      AnalysisOptions options;
      options.fast = fast;
      Analysis a = Analyze(c.x, test::kFs, options);
      ASSERT_EQ(a.Frames(), FrameCount(c.x.size(), test::kFs)) << c.name;
      for (std::size_t i = 0; i < a.Frames(); ++i) {
        // Unvoiced must be exactly 0, since other code tests for it; a tiny or out-of-range pitch
        // would count as voiced.
        EXPECT_TRUE(a.f0[i] == 0 ||
                    (a.f0[i] >= options.f0_floor_hz && a.f0[i] <= options.f0_ceil_hz))
            << c.name << " f0 " << a.f0[i];
        for (std::size_t k = 0; k < a.sp[i].size(); ++k) {
          // The envelope must be strictly positive, not just finite, so that its logarithm exists;
          // aperiodicity may touch both 0 and 1.
          ASSERT_TRUE(std::isfinite(a.sp[i][k]) && a.sp[i][k] > 0) << c.name;
          ASSERT_TRUE(a.ap[i][k] >= 0 && a.ap[i][k] <= 1) << c.name;
        }
      }
      auto y = Synthesize(a);
      for (double v : y) ASSERT_TRUE(std::isfinite(v)) << c.name;
    }
  }
}

}  // namespace
}  // namespace tv::world
