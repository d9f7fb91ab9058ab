/*
 * Turns blocks of samples into spectra and log-mel rows. LogMelSpec ties the pieces together: it
 * mirrors the signal at both ends, builds the filterbank and the window once, then windows,
 * transforms and sums each frame. MelFilterbank spaces its band edges evenly on the chosen mel
 * scale and maps them back to Hz, so the two functions of a scale must stay inverses of each
 * other.
 */
#include "audio/dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace tv {
namespace {

bool isPowerOfTwo(size_t n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

void FFT(std::span<double> re, std::span<double> im) {
  const size_t n = re.size();
  if (n < 2 || im.size() != n || !isPowerOfTwo(n)) return;

  // Bit-reversal reordering: j counts up from its top bit and carries downwards, so for n = 8, i =
  // 1, 2, 3, 4 gives j = 4, 2, 6, 1. Swapping only when i < j handles each pair once; a second
  // swap would undo the first.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j &= ~bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }

  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / double(len);
    const double stepRe = std::cos(angle), stepIm = std::sin(angle);
    const size_t half = len / 2;
    for (size_t start = 0; start < n; start += len) {
      double cRe = 1, cIm = 0;
      for (size_t k = 0; k < half; ++k) {
        const size_t a = start + k, b = a + half;
        const double tRe = cRe * re[b] - cIm * im[b];
        const double tIm = cRe * im[b] + cIm * re[b];
        // The b half is written first because it needs the old value at a.
        re[b] = re[a] - tRe;
        im[b] = im[a] - tIm;
        re[a] += tRe;
        im[a] += tIm;
        // Held apart because the next line still needs the old cRe.
        const double nextRe = cRe * stepRe - cIm * stepIm;
        cIm = cRe * stepIm + cIm * stepRe;
        cRe = nextRe;
      }
    }
  }
}

std::vector<double> HannWindow(int n) {
  std::vector<double> w(std::max(n, 0));
  for (int i = 0; i < n; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
  return w;
}

double HzToMelHTK(double f) { return 2595 * std::log10(1 + f / 700); }
double MelToHzHTK(double m) { return 700 * (std::pow(10, m / 2595) - 1); }

// Slaney's scale is linear below 1 kHz and logarithmic above, meeting at mel 15.
namespace {
const double kSlaneyLogStep = std::log(6.4) / 27;
}

double HzToSlaney(double f) {
  if (f < 1000) return f * 3 / 200;
  // 1000 Hz takes this branch and gives exactly 15, as ln 1 is 0; 6400 Hz gives 15 + 27 = 42.
  return 15 + std::log(f / 1000) / kSlaneyLogStep;
}

double SlaneyToHz(double m) {
  if (m < 15) return m * 200 / 3;
  return 1000 * std::exp(kSlaneyLogStep * (m - 15));
}

std::vector<std::vector<double>> MelFilterbank(int sr, int nFFT, int nMel, double fmin, double fmax,
                                               bool htk) {
  auto toMel = htk ? HzToMelHTK : HzToSlaney;
  auto toHz = htk ? MelToHzHTK : SlaneyToHz;
  const double low = toMel(fmin), high = toMel(fmax);
  // Two extra points, because triangle m runs from point m to point m + 2 and peaks at m + 1.
  std::vector<double> points(std::max(nMel, 0) + 2);
  for (size_t i = 0; i < points.size(); ++i) {
    points[i] = toHz(low + (high - low) * double(i) / (nMel + 1));
  }
  const int bins = std::max(nFFT, 0) / 2 + 1;
  std::vector<std::vector<double>> bank(std::max(nMel, 0), std::vector<double>(bins));
  for (int m = 0; m < nMel; ++m) {
    const double lo = points[m], mid = points[m + 1], hi = points[m + 2];
    std::vector<double>& row = bank[m];
    for (int k = 0; k < bins; ++k) {
      const double f = double(k) * sr / nFFT;
      // The centre belongs to the rising side, where its weight is 1. The lo < mid and mid < hi
      // tests keep collapsed points from dividing by zero.
      if (lo <= f && f <= mid && lo < mid) {
        row[k] = (f - lo) / (mid - lo);
      } else if (mid < f && f <= hi && mid < hi) {
        row[k] = (hi - f) / (hi - mid);
      }
    }
    if (lo < hi) {
      for (double& w : row) w *= 2 / (hi - lo);
    }
  }
  return bank;
}

std::vector<std::vector<double>> LogMelSpec(std::span<const double> y, int sr, int nFFT, int hop,
                                            int nMel, double fmin, double fmax, bool htk) {
  if (y.empty() || nFFT < 1 || !isPowerOfTwo(size_t(nFFT)) || hop < 1 || nMel < 1) return {};
  const size_t n = y.size(), fftLen = size_t(nFFT), pad = fftLen / 2;

  // Reflect without repeating the edge sample; where the mirror runs out the padding is 0.
  std::vector<double> ext(n + 2 * pad);
  std::copy(y.begin(), y.end(), ext.begin() + pad);
  // With n = 10 and pad = 2 the left side becomes y[2], y[1] and the right side y[8], y[7].
  for (size_t i = 0; i < pad; ++i) {
    if (pad - i < n) ext[i] = y[pad - i];
    if (i + pad < n) ext[pad + n + i] = y[n - 2 - i];
  }

  const auto bank = MelFilterbank(sr, nFFT, nMel, fmin, fmax, htk);
  // Each triangle touches a short run of bins; summing only that run gives the same sums.
  std::vector<std::pair<size_t, size_t>> spans(bank.size());
  for (size_t m = 0; m < bank.size(); ++m) {
    const auto& row = bank[m];
    // An all-zero row ends with first == last, so its sum stays 0 and the output is the floor.
    size_t first = 0, last = row.size();
    while (first < last && row[first] == 0) ++first;
    while (last > first && row[last - 1] == 0) --last;
    spans[m] = {first, last};
  }

  const auto window = HannWindow(nFFT);
  // ext holds at least fftLen samples, so the subtraction cannot wrap. 16000 samples with nFFT
  // 1024 and hop 160 give 16000 / 160 + 1 = 101 frames.
  const size_t frames = (ext.size() - fftLen) / size_t(hop) + 1;
  const size_t bins = fftLen / 2 + 1;
  std::vector<double> re(fftLen), im(fftLen), mag(bins);
  std::vector<std::vector<double>> out(frames, std::vector<double>(bank.size()));
  for (size_t f = 0; f < frames; ++f) {
    const double* frame = ext.data() + f * size_t(hop);
    for (size_t i = 0; i < fftLen; ++i) re[i] = frame[i] * window[i];
    // The previous FFT left its result in im, so it must be zeroed before the next frame.
    std::fill(im.begin(), im.end(), 0.0);
    FFT(re, im);
    for (size_t k = 0; k < bins; ++k) mag[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
    for (size_t m = 0; m < bank.size(); ++m) {
      double s = 0;
      for (size_t k = spans[m].first; k < spans[m].second; ++k) s += bank[m][k] * mag[k];
      // The floor keeps silence finite: ln(1e-5) is about -11.51 instead of minus infinity.
      out[f][m] = std::log(std::max(s, 1e-5));
    }
  }
  return out;
}

}  // namespace tv
