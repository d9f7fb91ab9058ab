/*
 * Checks the spectral functions against known values and slow reference calculations. The
 * transform is compared with a direct sum, the mel scales with known points and round trips, and
 * the filterbank with edges recomputed from the scale functions. referenceFrame rebuilds single
 * spectrogram frames with the library's own window and filterbank, so the tests that use it mainly
 * prove padding, framing and the transform.
 */
#include "audio/dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace tv {
namespace {

TEST(FFTTest, SmallKnownTransforms) {
  // The third row, an impulse at index 1, fixes the sign of the exponent: a forward transform
  // gives 1, -i, -1, i, while an inverse would give 1, i, -1, -i.
  struct Case {
    std::vector<double> re, im, wantRe, wantIm;
  } cases[] = {
      {{1, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {{1, 1, 1, 1}, {0, 0, 0, 0}, {4, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, -1, 0}, {0, -1, 0, 1}},
      {{5}, {2}, {5}, {2}},                          // length 1 is left unchanged
      {{1, 2, 3}, {0, 0, 0}, {1, 2, 3}, {0, 0, 0}},  // not a power of two: untouched
      {{}, {}, {}, {}},
  };
  for (Case& c : cases) {
    FFT(c.re, c.im);
    ASSERT_EQ(c.re.size(), c.wantRe.size());
    for (size_t k = 0; k < c.re.size(); ++k) {
      EXPECT_NEAR(c.re[k], c.wantRe[k], 1e-12) << k;
      EXPECT_NEAR(c.im[k], c.wantIm[k], 1e-12) << k;
    }
  }
  std::vector<double> re = {1, 2}, im = {0};  // mismatched lengths: untouched
  FFT(re, im);
  EXPECT_EQ(re, (std::vector<double>{1, 2}));
}

TEST(FFTTest, MatchesANaiveDFT) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(-1, 1);
  for (size_t n : {2u, 8u, 64u, 1024u}) {
    std::vector<double> re(n), im(n);
    for (size_t i = 0; i < n; ++i) re[i] = dist(rng), im[i] = dist(rng);
    std::vector<std::complex<double>> want(n);
    for (size_t k = 0; k < n; ++k) {
      for (size_t j = 0; j < n; ++j) {
        // The phase repeats every n steps, so taking j * k modulo n leaves the value unchanged and
        // keeps the angle small and accurate.
        const double angle = -2 * std::numbers::pi * double(j * k % n) / double(n);
        want[k] += std::complex<double>(re[j], im[j]) * std::polar(1.0, angle);
      }
    }
    // FFT overwrites its input, so want has to be complete before this call.
    FFT(re, im);
    for (size_t k = 0; k < n; ++k) {
      EXPECT_NEAR(re[k], want[k].real(), 1e-9 * double(n)) << n << " bin " << k;
      EXPECT_NEAR(im[k], want[k].imag(), 1e-9 * double(n)) << n << " bin " << k;
    }
  }
}

TEST(WindowTest, PeriodicHann) {
  const auto w = HannWindow(4);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_DOUBLE_EQ(w[0], 0);
  EXPECT_DOUBLE_EQ(w[1], 0.5);
  EXPECT_DOUBLE_EQ(w[2], 1);
  EXPECT_DOUBLE_EQ(w[3], 0.5);
  EXPECT_TRUE(HannWindow(0).empty());
  EXPECT_TRUE(HannWindow(-3).empty());
}

TEST(MelTest, ScalesAtKnownPoints) {
  EXPECT_NEAR(HzToMelHTK(700), 2595 * std::log10(2.0), 1e-9);
  EXPECT_NEAR(HzToMelHTK(700), 781.17, 0.01);
  EXPECT_DOUBLE_EQ(HzToMelHTK(0), 0);
  EXPECT_DOUBLE_EQ(HzToSlaney(1000), 15);
  EXPECT_DOUBLE_EQ(HzToSlaney(500), 7.5);
  EXPECT_DOUBLE_EQ(SlaneyToHz(15), 1000);
  EXPECT_DOUBLE_EQ(SlaneyToHz(7.5), 500);
  EXPECT_NEAR(HzToSlaney(6400), 42, 1e-9);  // ln(6.4) / (ln 6.4 / 27) = 27 above 15
  // 999 and 1000 lie on either side of the Slaney switch from linear to logarithmic. The tolerance
  // grows with f but stays above zero at f = 0.
  for (double f : {0.0, 30.0, 440.0, 999.0, 1000.0, 4000.0, 8000.0, 22050.0}) {
    EXPECT_NEAR(MelToHzHTK(HzToMelHTK(f)), f, 1e-9 * (1 + f)) << f;
    EXPECT_NEAR(SlaneyToHz(HzToSlaney(f)), f, 1e-9 * (1 + f)) << f;
  }
}

TEST(MelTest, FilterbankTrianglesAndNormalisation) {
  for (bool htk : {true, false}) {
    const int sr = 16000, nFFT = 1024, nMel = 40;
    const auto bank = MelFilterbank(sr, nFFT, nMel, 30, 8000, htk);
    ASSERT_EQ(bank.size(), size_t(nMel));
    auto toMel = htk ? HzToMelHTK : HzToSlaney;
    auto toHz = htk ? MelToHzHTK : SlaneyToHz;
    for (int m = 0; m < nMel; ++m) {
      ASSERT_EQ(bank[m].size(), size_t(nFFT / 2 + 1));
      const double step = (toMel(8000) - toMel(30)) / (nMel + 1);
      const double lo = toHz(toMel(30) + step * m), hi = toHz(toMel(30) + step * (m + 2));
      // The peak must end above zero: bins are 16000 / 1024 = 15.625 Hz apart and the narrowest
      // triangle is over 90 Hz wide, so each row covers some bins.
      double peak = 0;
      for (size_t k = 0; k < bank[m].size(); ++k) {
        const double f = double(k) * sr / nFFT, w = bank[m][k];
        EXPECT_GE(w, 0);
        if (f < lo || f > hi) {
          EXPECT_EQ(w, 0) << m << " " << k;
        }
        peak = std::max(peak, w);
      }
      // A triangle's height never exceeds its area normalisation 2 / (hi - lo).
      EXPECT_GT(peak, 0) << m;
      EXPECT_LE(peak, 2 / (hi - lo) + 1e-15) << m;
    }
  }
  // A bin exactly on a centre frequency carries the full normalised height.
  const auto exact = MelFilterbank(8, 8, 1, 0, 4, true);
  // Bins sit at 0, 1, 2, 3 and 4 Hz and mid is about 1.997 Hz, so bin 1 is on the rising edge: 1 /
  // mid times the normalisation 2 / 4 is about 0.25.
  const double mid = MelToHzHTK(HzToMelHTK(4) / 2);
  EXPECT_NEAR(exact[0][0], 0, 1e-15);
  EXPECT_NEAR(exact[0][1], (1 / mid) * 2 / 4, 1e-12);

  // Points that collapse give zero rows without normalisation (no division by zero).
  for (const auto& row : MelFilterbank(16000, 512, 8, 1000, 1000, false)) {
    // Bin 32 is exactly 32 * 16000 / 512 = 1000 Hz, where all the points meet, so without the
    // width checks it would compute 0 / 0.
    for (double w : row) EXPECT_EQ(w, 0);
  }
}

TEST(LogMelSpecTest, SilenceShapeAndFloor) {
  const auto spec = LogMelSpec(std::vector<double>(16000), 16000, 1024, 160, 128, 30, 8000, true);
  ASSERT_EQ(spec.size(), 101u);
  for (const auto& row : spec) {
    ASSERT_EQ(row.size(), 128u);
    for (double v : row) EXPECT_NEAR(v, std::log(1e-5), 1e-12);
  }
  EXPECT_NEAR(std::log(1e-5), -11.513, 1e-3);
  EXPECT_TRUE(LogMelSpec({}, 16000, 1024, 160, 128, 30, 8000, true).empty());
  const std::vector<double> one(100, 0.1);
  EXPECT_TRUE(LogMelSpec(one, 16000, 1024, 0, 128, 30, 8000, true).empty());
  EXPECT_TRUE(LogMelSpec(one, 16000, 1000, 160, 128, 30, 8000, true).empty());
  // A signal barely longer than one frame still gets a row per hop: 100 / 10 + 1 = 11.
  EXPECT_EQ(LogMelSpec(one, 16000, 64, 10, 8, 30, 8000, true).size(), 11u);
}

// Recomputes one frame from its definition: mirrored padding, Hann window, naive DFT
// magnitudes, filterbank sums, natural log.
std::vector<double> referenceFrame(const std::vector<double>& ext, size_t start, int sr, int nFFT,
                                   int nMel, bool htk) {
  const auto window = HannWindow(nFFT);
  // The band range is fixed at 0 to sr / 2, so callers must give LogMelSpec the same limits, which
  // at 8 Hz are 0 and 4.
  const auto bank = MelFilterbank(sr, nFFT, nMel, 0, sr / 2.0, htk);
  std::vector<double> row(nMel);
  for (int m = 0; m < nMel; ++m) {
    double s = 0;
    for (int k = 0; k <= nFFT / 2; ++k) {
      std::complex<double> x;
      for (int j = 0; j < nFFT; ++j) {
        x += ext[start + j] * window[j] * std::polar(1.0, -2 * std::numbers::pi * j * k / nFFT);
      }
      s += bank[m][k] * std::abs(x);
    }
    row[m] = std::log(std::max(s, 1e-5));
  }
  return row;
}

TEST(LogMelSpecTest, FramesAreCentredOnMirroredSignal) {
  std::vector<double> y(10);
  // Each sample equals its index, so ext shows directly which sample lands where; frame 0 reads 2,
  // 1, 0, 1, with y[0] in the middle at offset 2.
  for (int i = 0; i < 10; ++i) y[i] = i;
  const std::vector<double> ext = {2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 7};
  const auto spec = LogMelSpec(y, 8, 4, 3, 2, 0, 4, true);
  ASSERT_EQ(spec.size(), 4u);  // (10 + 4 - 4) / 3 + 1
  for (size_t f = 0; f < spec.size(); ++f) {
    const auto want = referenceFrame(ext, f * 3, 8, 4, 2, true);
    for (size_t m = 0; m < want.size(); ++m) EXPECT_NEAR(spec[f][m], want[m], 1e-9) << f;
  }

  // Shorter than the padding: where the mirror runs out the padding is zero, and on the
  // right it is zero once the distance from the end plus the padding reaches the length.
  struct Case {
    // With nFFT 8 the padding is 4. Five samples fill the left side completely, as 4 < 5, but only
    // the first place on the right, as 1 + 4 is not below 5. Three samples fill two places on the
    // left and none on the right.
    std::vector<double> y, ext;
  } cases[] = {
      {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 2, 3, 4, 5, 4, 0, 0, 0}},
      {{1, 2, 3}, {0, 0, 3, 2, 1, 2, 3, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto got = LogMelSpec(c.y, 8, 8, 1, 2, 0, 4, false);
    ASSERT_EQ(got.size(), c.ext.size() - 8 + 1);
    for (size_t f = 0; f < got.size(); ++f) {
      const auto want = referenceFrame(c.ext, f, 8, 8, 2, false);
      for (size_t m = 0; m < want.size(); ++m) EXPECT_NEAR(got[f][m], want[m], 1e-9) << f;
    }
  }
}

TEST(LogMelSpecTest, ToneLightsItsOwnBand) {
  std::vector<double> tone(16000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 16000.0);
  const auto spec = LogMelSpec(tone, 16000, 1024, 160, 128, 30, 8000, true);
  const auto bank = MelFilterbank(16000, 1024, 128, 30, 8000, true);
  // Row 50 is centred on sample 50 * 160 = 8000, so its 1024 samples stay clear of the mirrored
  // ends.
  const auto& row = spec[50];
  const size_t loudest = std::max_element(row.begin(), row.end()) - row.begin();
  // The 1 kHz bin is bin 64; the loudest band is one whose triangle covers it.
  EXPECT_GT(bank[loudest][64], 0) << loudest;
}

}  // namespace
}  // namespace tv
