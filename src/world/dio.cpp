/*
 * Estimates F0 by low-passing the signal at a ladder of cut-offs and measuring event spacing in
 * each band. Dio decimates, removes the mean and slow drift, then filters one shared spectrum per
 * band through CentredSpectrum and an inverse FFT. The bands leave a candidate and a spread score
 * per frame; the lowest score wins, unstable frames are dropped, and ExtendRuns grows the
 * surviving runs back from the same candidates. The low cut has to reach the spectrum before the
 * band loop reads it.
 */
#include "world/dio.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "world/decimate.h"
#include "world/events.h"
#include "world/fft.h"

namespace tv::world {

namespace {

constexpr double kLowCutHz = 50;
constexpr double kAllowedRange = 0.1;

struct BandResult {
  std::vector<double> f0_hz;  // per frame, 0 = rejected
  std::vector<double> score;  // lower is better
};

// Places a centred filter into a zero-phase circular buffer and returns its spectrum.
void CentredSpectrum(std::span<const double> taps, std::size_t centre, std::vector<double>& buf,
                     std::vector<Complex>& spec) {
  // Taps left of the centre wrap to the end of the buffer, so the filter adds no delay: with
  // centre 160 in 4096 points, tap 0 lands at index 3936. The buffer must be at least as long as
  // the taps.
  std::fill(buf.begin(), buf.end(), 0.0);
  long n = static_cast<long>(buf.size());
  for (std::size_t i = 0; i < taps.size(); ++i) {
    long k = static_cast<long>(i) - static_cast<long>(centre);
    buf[static_cast<std::size_t>(k >= 0 ? k : n + k)] = taps[i];
  }
  FftFor(buf.size()).Forward(buf.data(), spec.data());
}

// Extends voiced runs along the per-band candidates while they follow the trend.
void ExtendRuns(std::vector<double>& f0, const std::vector<BandResult>& bands, int dir) {
  long frames = static_cast<long>(f0.size());
  // Run ends are judged on this snapshot, so frames filled in below never start an extension of
  // their own.
  std::vector<double> base = f0;
  for (long i = 0; i < frames; ++i) {
    long prev = i - dir;
    // i is the last voiced frame of a run in direction dir.
    if (base[static_cast<std::size_t>(i)] <= 0) continue;
    long next = i + dir;
    if (next < 0 || next >= frames || base[static_cast<std::size_t>(next)] > 0) continue;
    if (prev < 0 || prev >= frames || base[static_cast<std::size_t>(prev)] <= 0) continue;
    double cur = f0[static_cast<std::size_t>(i)], before = f0[static_cast<std::size_t>(prev)];
    for (long j = next; j >= 0 && j < frames && f0[static_cast<std::size_t>(j)] <= 0; j += dir) {
      // Half of the last step is carried on: 100 then 102 Hz predicts 103, and the nearest
      // candidate must lie within 10% of that, about 92.7 to 113.3 Hz, or the run ends here.
      double predicted = cur + (cur - before) / 2;
      double nearest = 0;
      for (const auto& band : bands) {
        double c = band.f0_hz[static_cast<std::size_t>(j)];
        if (c > 0 && (nearest == 0 || std::abs(c - predicted) < std::abs(nearest - predicted))) {
          nearest = c;
        }
      }
      if (nearest <= 0 || std::abs(1 - nearest / predicted) > kAllowedRange) break;
      f0[static_cast<std::size_t>(j)] = nearest;
      before = cur;
      cur = nearest;
    }
  }
}

}  // namespace

std::vector<double> Dio(std::span<const double> x, int fs, const DioOptions& options) {
  const std::size_t frames = FrameCount(x.size(), fs);
  std::vector<double> f0(frames, 0.0);
  if (x.size() < 2 || fs <= 0) return f0;
  const int decimation = std::clamp(options.decimation, 1, 12);
  const double floor_hz = options.f0_floor_hz, ceil_hz = options.f0_ceil_hz;
  std::vector<double> y = Decimate(x, decimation);
  const double fsd = static_cast<double>(fs) / decimation;
  double mean = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(y.size());
  for (double& v : y) v -= mean;

  // A floor of 100 Hz, a ceiling of 800 and 2 channels per octave give 1 + 3 × 2 = 7 cut-offs,
  // from about 141 to 1131 Hz.
  const int bands_count = 1 + static_cast<int>(std::log2(ceil_hz / floor_hz) *
                                               options.channels_per_octave);
  std::vector<double> cutoffs(static_cast<std::size_t>(bands_count));
  for (int k = 0; k < bands_count; ++k) {
    cutoffs[static_cast<std::size_t>(k)] =
        floor_hz * std::pow(2.0, (k + 1) / options.channels_per_octave);
  }
  const std::size_t lowcut_len = 2 * static_cast<std::size_t>(std::lround(fsd / kLowCutHz)) + 1;
  const std::size_t longest =
      4 * static_cast<std::size_t>(std::lround(fsd / (2 * cutoffs[0])));
  // Leaves room for the signal and both filters, so circular convolution cannot wrap one end of
  // the signal onto the other.
  const std::size_t nfft = NextPow2(y.size() + longest + lowcut_len + 1);
  const RealFft& fft = FftFor(nfft);
  std::vector<double> buf(nfft, 0.0);
  std::vector<Complex> signal(nfft / 2 + 1), filter(nfft / 2 + 1), product(nfft / 2 + 1);
  std::copy(y.begin(), y.end(), buf.begin());
  fft.Forward(buf.data(), signal.data());

  // Low cut: subtract a Hann-smoothed copy (δ − h/Σh).
  {
    std::vector<double> hann(lowcut_len);
    double sum = 0;
    for (std::size_t i = 0; i < lowcut_len; ++i) {
      hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 1.0) / (lowcut_len + 1.0));
      sum += hann[i];
    }
    for (double& v : hann) v /= sum;
    CentredSpectrum(hann, lowcut_len / 2, buf, filter);
    // A centred unit impulse has spectrum 1 and the normalised Hann window has gain 1 at DC, so
    // the difference removes DC and slow drift.
    for (std::size_t k = 0; k < signal.size(); ++k) signal[k] *= (1.0 - filter[k]);
  }

  std::vector<double> times(frames);
  for (std::size_t i = 0; i < frames; ++i) times[i] = i * kFramePeriodMs / 1000.0;

  std::vector<BandResult> bands(cutoffs.size());
  EventF0 events;
  for (std::size_t b = 0; b < cutoffs.size(); ++b) {
    double cutoff = cutoffs[b];
    std::size_t len = 4 * static_cast<std::size_t>(std::lround(fsd / (2 * cutoff)));
    if (len < 2) len = 2;
    auto window = NuttallWindow(len);
    double sum = std::accumulate(window.begin(), window.end(), 0.0);
    for (double& v : window) v /= sum;
    CentredSpectrum(window, len / 2, buf, filter);
    for (std::size_t k = 0; k < signal.size(); ++k) product[k] = signal[k] * filter[k];
    // The inverse is unnormalised, which does not matter here: crossing positions and intervals
    // are independent of scale.
    fft.Inverse(product.data(), buf.data());
    BandResult& band = bands[b];
    band.f0_hz.assign(frames, 0.0);
    band.score.assign(frames, 1e300);
    if (!FourEventF0(std::span<const double>(buf.data(), y.size()), fsd, times, events)) continue;
    for (std::size_t i = 0; i < frames; ++i) {
      double v[4] = {events[0][i], events[1][i], events[2][i], events[3][i]};
      if (v[0] <= 0 || v[1] <= 0 || v[2] <= 0 || v[3] <= 0) continue;
      double m = (v[0] + v[1] + v[2] + v[3]) / 4;
      double var = 0;
      for (double e : v) var += (e - m) * (e - m);
      // Sample standard deviation over the mean: 100, 100, 102 and 102 Hz give about 1.155 / 101 ≈
      // 0.011.
      double score = std::sqrt(var / 3) / m;
      // A band may only propose values in the octave below its cut-off, where the low-pass keeps
      // the fundamental and weakens the harmonics above it.
      if (m < cutoff / 2 || m > cutoff || m < floor_hz || m > ceil_hz) continue;
      band.f0_hz[i] = m;
      band.score[i] = score;
    }
  }

  // The most consistent band per frame.
  std::vector<double> best(frames, 0.0);
  for (std::size_t i = 0; i < frames; ++i) {
    double best_score = 1e300;
    for (const auto& band : bands) {
      if (band.f0_hz[i] > 0 && band.score[i] < best_score) {
        best_score = band.score[i];
        best[i] = band.f0_hz[i];
      }
    }
  }

  // Post-processing: drop edges and jumps, drop frames near unvoiced ones, then let the
  // runs grow back along the candidates. Too short a signal gives no voiced frames.
  const std::size_t guard = 2 * static_cast<std::size_t>(std::lround(1000.0 / (kFramePeriodMs * floor_hz))) + 1;
  // With a 100 Hz floor and 5 ms frames the guard is 2 × 2 + 1 = 5 frames at both ends. It is at
  // least 1, which keeps best[i - 1] below in range.
  if (frames <= guard) return f0;
  std::vector<double> step1(frames, 0.0);
  for (std::size_t i = guard; i + guard < frames; ++i) {
    if (best[i] <= 0) continue;
    // After an unvoiced frame the ratio is exactly 1, so the first frame of a run is dropped as
    // well.
    if (std::abs(best[i] - best[i - 1]) / best[i] >= kAllowedRange) continue;
    step1[i] = best[i];
  }
  // A run loses three frames at both ends, so one shorter than 7 frames disappears, and 8 are
  // needed to leave the two voiced frames from which ExtendRuns takes its slope.
  const long near = 3;
  for (long i = 0; i < static_cast<long>(frames); ++i) {
    if (step1[static_cast<std::size_t>(i)] <= 0) continue;
    bool keep = true;
    for (long j = std::max(0L, i - near); j <= std::min<long>(frames - 1, i + near); ++j) {
      if (step1[static_cast<std::size_t>(j)] <= 0) keep = false;
    }
    if (keep) f0[static_cast<std::size_t>(i)] = step1[static_cast<std::size_t>(i)];
  }
  // The backward pass starts from the forward result, so gaps already filled keep their forward
  // values.
  ExtendRuns(f0, bands, +1);
  ExtendRuns(f0, bands, -1);
  return f0;
}

}  // namespace tv::world
