#include "audio/f0.h"

#include <algorithm>
#include <vector>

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

  std::vector<double> r(size_t(maxLag) + 1);
  double best = 0;
  for (int64_t lag = minLag; lag <= maxLag; ++lag) {
    double sum = 0;
    for (int64_t j = 0; j < segLen - lag; ++j) sum += centred[j] * centred[j + lag];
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
