// CheapTrick against a known resonator pair, and D4C on harmonic and noisy frames.
#include <gtest/gtest.h>

#include <complex>

#include "world/cheaptrick.h"
#include "world/d4c.h"
#include "world/world_test_util.h"

namespace tv::world {
namespace {

// 10·log10 |H|² of the two resonators test::Vowel applies, at hz.
double ResonatorDb(double hz) {
  // The resonators are all-pole, so the response in dB is minus the log of the denominator's
  // squared magnitude at hz on the unit circle. Adding the two treats them as connected in series.
  double db = 0;
  for (double centre : {700.0, 1200.0}) {
    double r = std::exp(-std::numbers::pi * 80.0 / test::kFs);
    double a1 = -2 * r * std::cos(2 * std::numbers::pi * centre / test::kFs), a2 = r * r;
    std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * hz / test::kFs);
    db -= 10 * std::log10(std::norm(1.0 + a1 * z + a2 * z * z));
  }
  return db;
}

TEST(CheapTrick, MatchesTheResonatorsAtAnyPitch) {
  const std::size_t n = EnvelopeFftSize(test::kFs, kDefaultF0FloorHz);
  // Bin k of an n-point spectrum sits at k · fs / n, so these limit the comparison to roughly 100
  // to 5000 Hz. Index 0 of the frame and mean vectors is therefore bin lo, which is why lo is
  // added back below.
  const std::size_t lo = 100 * n / test::kFs, hi = 5000 * n / test::kFs;
  std::vector<double> mean_db[2];
  int which = 0;
  for (double f0 : {100.0, 250.0}) {
    auto x = test::Vowel(f0, 0.5);
    std::vector<double> f0s(FrameCount(x.size(), test::kFs), f0);
    auto sp = CheapTrick(x, test::kFs, f0s, n);
    // Frames well inside the signal.
    std::vector<std::vector<double>> db;
    for (std::size_t i = 10; i + 10 < sp.size(); ++i) {
      std::vector<double> frame;
      for (std::size_t k = lo; k <= hi; ++k) frame.push_back(10 * std::log10(sp[i][k]));
      db.push_back(frame);
    }
    std::vector<double>& mean = mean_db[which++];
    mean.assign(hi - lo + 1, 0.0);
    for (const auto& frame : db) {
      for (std::size_t k = 0; k < frame.size(); ++k) mean[k] += frame[k] / db.size();
    }
    // Absolute level is not under test: the mean difference is removed so that the error below
    // measures shape alone.
    double offset = 0;
    for (std::size_t k = 0; k < mean.size(); ++k) offset += mean[k] - ResonatorDb((k + lo) * double(test::kFs) / n);
    offset /= mean.size();
    double sq = 0, spread = 0;
    for (std::size_t k = 0; k < mean.size(); ++k) {
      double d = mean[k] - offset - ResonatorDb((k + lo) * double(test::kFs) / n);
      sq += d * d;
      // Deviation is taken around the average over frames, so it catches an envelope that flickers
      // from frame to frame even when its mean fits the resonators.
      double var = 0;
      for (const auto& frame : db) var += (frame[k] - mean[k]) * (frame[k] - mean[k]);
      spread += std::sqrt(var / db.size());
    }
    EXPECT_LE(std::sqrt(sq / mean.size()), 2.0) << "F0 " << f0;
    EXPECT_LE(spread / mean.size(), 0.5) << "F0 " << f0 << ": frame-to-frame spread";
  }
  // Compares the envelopes from 100 and 250 Hz directly: both could stay within 2 dB of the
  // resonators and still err in opposite directions.
  double offset = 0, sq = 0;
  for (std::size_t k = 0; k < mean_db[0].size(); ++k) offset += mean_db[0][k] - mean_db[1][k];
  offset /= mean_db[0].size();
  for (std::size_t k = 0; k < mean_db[0].size(); ++k) {
    double d = mean_db[0][k] - mean_db[1][k] - offset;
    sq += d * d;
  }
  EXPECT_LE(std::sqrt(sq / mean_db[0].size()), 2.0) << "the two pitches disagree";
}

TEST(D4C, HarmonicIsPeriodicAndNoiseIsNot) {
  const std::size_t n = EnvelopeFftSize(test::kFs, kDefaultF0FloorHz);
  struct Case {
    const char* name;
    std::vector<double> x;
    bool periodic;
  };
  const Case cases[] = {
      {"vowel", test::Vowel(200, 0.5), true},
      {"white noise", test::WhiteNoise(0.5, 0.3), false},
  };
  for (const Case& c : cases) {
    // The noise is also declared voiced at 200 Hz, so its high aperiodicity has to come from the
    // signal and not from an F0 of zero.
    std::vector<double> f0(FrameCount(c.x.size(), test::kFs), 200.0);
    auto ap = D4C(c.x, test::kFs, f0, n);
    double below_6k = 0;
    int count = 0;
    for (std::size_t i = 10; i + 10 < ap.size(); ++i) {
      for (std::size_t k = 0; k < ap[i].size(); ++k) {
        ASSERT_TRUE(ap[i][k] >= 0 && ap[i][k] <= 1) << c.name;
        // The range check above covers the whole spectrum, while the average takes just the bins
        // under 6 kHz.
        if (k * test::kFs / n < 6000) {
          below_6k += ap[i][k];
          ++count;
        }
      }
    }
    below_6k /= count;
    if (c.periodic) {
      EXPECT_LT(below_6k, 0.1) << c.name;
    } else {
      EXPECT_GE(below_6k, 0.9) << c.name;
    }
  }
}

}  // namespace
}  // namespace tv::world
