#include "audio/f0.h"

#include <algorithm>
#include <vector>

#include "audio/dsp.h"

namespace tv {

double EstimateF0(std::span<const double> x, int64_t sr) {
  const int64_t n = int64_t(x.size());
  if (n < 2048 || sr <= 0) return 0;
  // A stretch from the first third: past the attack, before the release.
  const int64_t segLen = n >= 4096 ? 4096 : n;
  const int64_t start = n >= 4096 ? std::min(n / 3, n - 4096) : 0;
  const std::span<const double> seg = x.subspan(size_t(start), size_t(segLen));

  double mean = 0;
  for (double v : seg) mean += v;
  mean /= double(segLen);
  std::vector<double> centred(seg.begin(), seg.end());
  for (double& v : centred) v -= mean;

  const int64_t minLag = sr / 1000;
  const int64_t maxLag = sr / 60 < segLen / 2 ? sr / 60 : segLen / 2 - 1;
  if (minLag >= maxLag) return 0;

  // The lag sums through the power spectrum (zero-padded past twice the segment, so nothing
  // wraps around): the same sums as term by term, found in a fraction of the time, which a
  // bank with hundreds of samples feels at every load.
  size_t fftLen = 1;
  while (fftLen < 2 * size_t(segLen)) fftLen *= 2;
  std::vector<double> re(fftLen, 0.0), im(fftLen, 0.0);
  std::copy(centred.begin(), centred.end(), re.begin());
  FFT(re, im);
  for (size_t k = 0; k < fftLen; ++k) {
    re[k] = re[k] * re[k] + im[k] * im[k];
    im[k] = 0;
  }
  FFT(re, im);  // the power spectrum is real and even: its transform is the inverse × fftLen

  std::vector<double> r(size_t(maxLag) + 1);
  double best = 0;
  for (int64_t lag = minLag; lag <= maxLag; ++lag) {
    const double sum = re[size_t(lag)] / double(fftLen);
    r[lag] = sum / double(segLen - lag);
    best = std::max(best, r[lag]);
  }
  if (best <= 0) return 0;

  // The first local peak that comes close to the highest one avoids octave-down errors.
  int64_t chosen = -1;
  for (int64_t lag = minLag + 1; lag < maxLag; ++lag) {
    if (r[lag] >= 0.85 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      chosen = lag;
      break;
    }
  }
  if (chosen < 0) {
    for (int64_t lag = minLag; lag <= maxLag; ++lag) {
      if (r[lag] == best) {
        chosen = lag;
        break;
      }
    }
  }
  // Below 1 kHz sampling the search would include lag 0, which is no period.
  if (chosen <= 0) return 0;
  return double(sr) / double(chosen);
}

}  // namespace tv
