/*
 * Estimates how noisy each voiced frame is across frequency. A frame first has to pass a test of
 * its low-band power; then a group-delay measure gives one value in dB per 3 kHz band, and these
 * are interpolated over the envelope's bins as amplitude ratios. Unvoiced and rejected frames keep
 * the fully aperiodic value they start with. The steps pass their data through one shared
 * workspace whose buffers are reused, so their order matters.
 */
#include "world/d4c.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "world/common.h"
#include "world/fft.h"
#include "world/spectral_smoothing.h"

namespace tv::world {

namespace {

constexpr double kLoveTrainFloorHz = 40;
constexpr double kLoveTrainThreshold = 0.85;
constexpr double kD4CFloorHz = 47;
constexpr double kBandHz = 3000;
// Just under 1, so even a fully noisy bin keeps a tiny periodic share.
constexpr double kFullyAperiodic = 1 - 1e-12;

// spec_x and power serve several steps within a frame; a result has to be used up before the next
// step overwrites it.
struct Workspace {
  std::vector<double> segment, ramp, power, centroid, tau, smoothed, band;
  std::vector<Complex> spec_x, spec_y;
  std::vector<double> blackman, hann;  // the last windows built, for half_* samples
  long blackman_half = -1, hann_half = -1;
};

// Centred windows of 2·half + 1 samples, index n + half; rebuilt only when half changes.
const std::vector<double>& Blackman(long half, Workspace& ws) {
  if (ws.blackman_half != half) {
    // With a span of half + 1 the window reaches zero one sample outside its ends, so every stored
    // sample still contributes.
    RaisedCosineWindow(half, static_cast<double>(half + 1), 0.42, 0.5, 0.08, ws.blackman);
    ws.blackman_half = half;
  }
  return ws.blackman;
}

const std::vector<double>& Hann(long half, Workspace& ws) {
  if (ws.hann_half != half) {
    RaisedCosineWindow(half, static_cast<double>(half + 1), 0.5, 0.5, 0, ws.hann);
    ws.hann_half = half;
  }
  return ws.hann;
}

// Ratio of the power in (100 Hz, 4 kHz] to the power in (100 Hz, 7.9 kHz].
double LowBandRatio(std::span<const double> x, int fs, long centre, double f0, Workspace& ws) {
  // Three periods in all. At 44100 Hz and 200 Hz, half is 331 and the window has 663 samples, so n
  // is 2048, where the 40 Hz floor would call for 4096.
  const long half = std::lround(1.5 * fs / f0);
  // Band power ratios do not depend on zero padding, so the FFT only has to hold the window
  // (the lowest F0 needs the full size).
  const std::size_t n = std::min(FftSizeForFloor(fs, kLoveTrainFloorHz),
                                 2 * NextPow2(static_cast<std::size_t>(2 * half + 1)));
  ws.segment.assign(n, 0.0);
  const auto& window = Blackman(half, ws);
  for (long i = -half; i <= half && static_cast<std::size_t>(i + half) < n; ++i) {
    ws.segment[static_cast<std::size_t>(i + half)] =
        ClampedAt(x, centre + i) * window[static_cast<std::size_t>(i + half)];
  }
  ws.spec_x.resize(n / 2 + 1);
  FftFor(n).Forward(ws.segment.data(), ws.spec_x.data());
  auto bin = [&](double hz) {
    // Capped at the last bin, so a sample rate whose upper half ends below 7900 Hz does not read
    // past the spectrum.
    return std::min(n / 2, static_cast<std::size_t>(std::ceil(hz * n / fs)));
  };
  double low = 0, all = 0;
  // With n = 2048 at 44100 Hz the sum runs over bins 6 to 367, and bins up to 186 count as low.
  for (std::size_t k = bin(100) + 1; k <= bin(7900); ++k) {
    double p = std::norm(ws.spec_x[k]);
    all += p;
    if (k <= bin(4000)) low += p;
  }
  // A segment with no power gives 0, which is below the threshold, so silence is treated as
  // unvoiced.
  return all > 0 ? low / all : 0;
}

// Group-delay numerator Re X·Re Y + Im X·Im Y of one Blackman-windowed segment, added to
// ws.centroid.
void AddCentroid(std::span<const double> x, int fs, double centre_sec, double f0,
                 std::size_t n, Dither& noise, Workspace& ws) {
  const long half = std::lround(2 * fs / f0);
  const long centre = std::lround(centre_sec * fs);
  const std::size_t len = static_cast<std::size_t>(2 * half + 1);
  ws.segment.assign(n, 0.0);
  const auto& window = Blackman(half, ws);
  double sum = 0, wsum = 0;
  for (std::size_t i = 0; i < len && i < n; ++i) {
    long k = static_cast<long>(i) - half;
    double w = window[i];
    ws.segment[i] = ClampedAt(x, centre + k) * w + noise.Next() * 1e-6;
    sum += ws.segment[i];
    wsum += w;
  }
  double energy = 0;
  for (std::size_t i = 0; i < len && i < n; ++i) {
    // Subtracts a scaled copy of the window so that the segment sums to zero, which leaves no DC
    // to dominate the low bins.
    ws.segment[i] -= window[i] * sum / wsum;
    energy += ws.segment[i] * ws.segment[i];
  }
  // Unit energy makes the two centroid segments weigh the same; an all-zero segment stays zero
  // instead of becoming infinite.
  double norm = energy > 0 ? 1 / std::sqrt(energy) : 0;
  ws.ramp.assign(n, 0.0);
  for (std::size_t i = 0; i < len && i < n; ++i) {
    ws.segment[i] *= norm;
    // Multiplying by the time index corresponds to a derivative in frequency, so this spectrum
    // combined with that of the plain segment gives power times group delay.
    ws.ramp[i] = ws.segment[i] * static_cast<double>(i + 1);
  }
  const RealFft& fft = FftFor(n);
  ws.spec_x.resize(n / 2 + 1);
  ws.spec_y.resize(n / 2 + 1);
  fft.Forward(ws.segment.data(), ws.spec_x.data());
  fft.Forward(ws.ramp.data(), ws.spec_y.data());
  for (std::size_t k = 0; k <= n / 2; ++k) {
    // Accumulates, so the caller has to clear ws.centroid before the first of its two calls.
    ws.centroid[k] += ws.spec_x[k].real() * ws.spec_y[k].real() +
                      ws.spec_x[k].imag() * ws.spec_y[k].imag();
  }
}

// Hann-windowed power spectrum four periods long, folded below F0 and smoothed over F0.
void SmoothedPower(std::span<const double> x, int fs, double t_sec, double f0, std::size_t n,
                   Workspace& ws) {
  const long half = std::lround(2 * fs / f0);
  const long centre = std::lround(t_sec * fs);
  ws.segment.assign(n, 0.0);
  const auto& window = Hann(half, ws);
  for (long i = -half; i <= half && static_cast<std::size_t>(i + half) < n; ++i) {
    ws.segment[static_cast<std::size_t>(i + half)] =
        ClampedAt(x, centre + i) * window[static_cast<std::size_t>(i + half)];
  }
  ws.spec_x.resize(n / 2 + 1);
  FftFor(n).Forward(ws.segment.data(), ws.spec_x.data());
  ws.power.resize(n / 2 + 1);
  // The small constant keeps the later division by this power away from zero.
  for (std::size_t k = 0; k <= n / 2; ++k) ws.power[k] = std::norm(ws.spec_x[k]) + 1e-30;
  AddLowFrequencyMirror(ws.power, fs, f0);
  BoxcarSmooth(ws.power, fs, f0);
}

// Band aperiodicities in dB (one per 3 kHz band) of one voiced frame.
std::vector<double> BandAperiodicity(std::span<const double> x, int fs, double t_sec, double f0,
                                     std::size_t n, int bands, std::span<const double> window,
                                     Dither& noise, Workspace& ws) {
  ws.centroid.assign(n / 2 + 1, 0.0);
  // The two segments are centred a quarter period before and after the frame, half a period apart:
  // ±1.25 ms at 200 Hz.
  AddCentroid(x, fs, t_sec - 0.25 / f0, f0, n, noise, ws);
  AddCentroid(x, fs, t_sec + 0.25 / f0, f0, n, noise, ws);
  AddLowFrequencyMirror(ws.centroid, fs, f0);
  SmoothedPower(x, fs, t_sec, f0, n, ws);
  ws.tau.resize(n / 2 + 1);
  // Dividing by power leaves the group delay. This has to happen before the band loop, which
  // reuses ws.power.
  for (std::size_t k = 0; k <= n / 2; ++k) ws.tau[k] = ws.centroid[k] / ws.power[k];
  BoxcarSmooth(ws.tau, fs, f0 / 2);
  ws.smoothed = ws.tau;
  BoxcarSmooth(ws.smoothed, fs, f0);
  // Taking off the wider smoothing removes the slow trend and leaves the ripple that the bands are
  // measured on.
  for (std::size_t k = 0; k <= n / 2; ++k) ws.tau[k] -= ws.smoothed[k];

  // Half a band's width in bins: at 44100 Hz with n = 4096, m is 278 and width is 557.
  const std::size_t m = static_cast<std::size_t>(kBandHz * n / fs);
  const std::size_t width = 2 * m + 1;
  // The band's spectrum only needs to resolve its few strongest components: a quarter of the
  // group-delay FFT size still oversamples it about twice (β scales with it).
  const std::size_t nb = std::max<std::size_t>(n / 4, NextPow2(width));
  // Continuing that example, nb is 1024 and beta is 15, so 16 of the 513 components count as
  // strongest.
  const std::size_t beta = static_cast<std::size_t>(std::lround(8.0 * nb / width));
  std::vector<double> out(static_cast<std::size_t>(bands));
  for (int b = 1; b <= bands; ++b) {
    std::size_t centre = static_cast<std::size_t>(kBandHz * b * n / fs);
    ws.band.assign(nb, 0.0);
    for (std::size_t i = 0; i < width; ++i) {
      long k = static_cast<long>(centre + i) - static_cast<long>(m);
      // Bins beyond either end of the spectrum repeat the edge value.
      k = std::clamp<long>(k, 0, static_cast<long>(n / 2));
      ws.band[i] = ws.tau[static_cast<std::size_t>(k)] * window[i];
    }
    // spec_x is not resized here; it still has the n/2 + 1 bins of the larger FFT, enough for this
    // one.
    FftFor(nb).Forward(ws.band.data(), ws.spec_x.data());
    ws.power.resize(nb / 2 + 1);
    for (std::size_t k = 0; k <= nb / 2; ++k) ws.power[k] = std::norm(ws.spec_x[k]);
    // Sorted ascending with cumulative sum C, the measure is C[N/2 − β − 1] / C[N/2]: the
    // share of everything but the β + 1 strongest components, found without a full sort.
    const std::size_t strongest = beta + 1;
    double total = 0;
    for (double p : ws.power) total += p;
    auto split = ws.power.end() - static_cast<long>(strongest);
    // Places the strongest components from split to the end in no particular order, which is all
    // the sum needs.
    std::nth_element(ws.power.begin(), split, ws.power.end());
    double top = 0;
    for (auto it = split; it != ws.power.end(); ++it) top += *it;
    double rest = total - top;
    double db = total > 0 && rest > 0 ? 10 * std::log10(rest / total) : 0;
    // Corrects for pitch by 1 dB per 50 Hz around 100 Hz, capped at 0 dB: a share of 0.01 is −20
    // dB, and at 200 Hz becomes −18 dB.
    out[static_cast<std::size_t>(b - 1)] = std::min(0.0, db + (f0 - 100) / 50);
  }
  return out;
}

}  // namespace

std::vector<std::vector<double>> D4C(std::span<const double> x, int fs,
                                     std::span<const double> f0_hz, std::size_t fft_size) {
  const std::size_t bins = fft_size / 2 + 1;
  std::vector<std::vector<double>> ap(f0_hz.size(), std::vector<double>(bins, kFullyAperiodic));
  if (x.empty() || fs <= 0) return ap;
  // Four periods of the lowest F0 must fit the group-delay FFT.
  const std::size_t n =
      std::size_t{1} << static_cast<int>(1 + std::floor(std::log2(4.0 * fs / kD4CFloorHz + 1)));
  // Gives 5 bands at 44100 Hz and 1 at 16000 Hz. Below 12000 Hz there is none, and all frames stay
  // fully aperiodic.
  const int bands = static_cast<int>(std::min(15000.0, fs / 2.0 - kBandHz) / kBandHz);
  if (bands < 1) return ap;
  Dither noise(0xD4C);
  Workspace ws;
  // The length has to equal width in BandAperiodicity, which indexes this window without a check;
  // both use the same truncated expression.
  const auto band_window = NuttallWindow(2 * static_cast<std::size_t>(kBandHz * n / fs) + 1);
  std::vector<double> anchor_hz, anchor_db, bin_hz(bins);
  for (std::size_t k = 0; k < bins; ++k) bin_hz[k] = static_cast<double>(k) * fs / fft_size;
  for (std::size_t i = 0; i < f0_hz.size(); ++i) {
    if (f0_hz[i] <= 0) continue;
    double t = static_cast<double>(i) * kFramePeriodMs / 1000.0;
    long centre = std::lround(t * fs);
    // Raising F0 to the floor bounds the window length, so it fits the FFT chosen for that floor.
    if (LowBandRatio(x, fs, centre, std::max(f0_hz[i], kLoveTrainFloorHz), ws) <=
        kLoveTrainThreshold) {
      continue;
    }
    // The higher floor here matches the size of n: at 44100 Hz four periods of 47 Hz take 3755
    // samples, within 4096.
    double f0 = std::max(f0_hz[i], kD4CFloorHz);
    auto band_db = BandAperiodicity(x, fs, t, f0, n, bands, band_window, noise, ws);
    anchor_hz.assign(1, 0.0);
    // Fixes 0 Hz at −60 dB, a ratio of 0.001, so the lowest frequencies of a voiced frame are
    // almost purely periodic.
    anchor_db.assign(1, -60.0);
    for (int b = 0; b < bands; ++b) {
      anchor_hz.push_back(kBandHz * (b + 1));
      anchor_db.push_back(band_db[static_cast<std::size_t>(b)]);
    }
    // The last band centre lies at least 3 kHz below fs/2, so the anchors stay strictly increasing
    // as the interpolation requires.
    anchor_hz.push_back(fs / 2.0);
    anchor_db.push_back(0.0);
    auto db = InterpLinearExtrap(anchor_hz, anchor_db, bin_hz);
    for (std::size_t k = 0; k < bins; ++k) {
      // The exponential is 10^(dB/20), so −20 dB becomes 0.1; the clamp holds 0 dB just under 1.
      ap[i][k] = std::clamp(std::exp(db[k] * (std::numbers::ln10 / 20)), 0.0, kFullyAperiodic);
    }
  }
  return ap;
}

}  // namespace tv::world
