/*
 * Turns F0, envelope and aperiodicity into samples in two stages. MakeSynthesisFilters splits each
 * frame's power into a periodic and a noise share and stores them as minimum-phase spectra.
 * SynthesizeFromFilters turns the F0 track into pulse positions, looks up filter frames for each
 * pulse through source_frame, shapes a pulse and a stretch of noise with them, and overlap-adds
 * the result. An empty periodic filter marks a frame with no voiced frame beside it, and the
 * second stage checks for that.
 */
#include "world/synthesis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "world/common.h"
#include "world/fft.h"

namespace tv::world {

namespace {

constexpr double kUnvoicedF0Hz = 500;
constexpr double kApFloor = 0.001;
constexpr double kApCeil = 1 - 1e-12;

struct Workspace {
  std::vector<double> real;
  std::vector<Complex> spectrum;
};

// Minimum-phase spectrum whose power is `power`, by folding the cepstrum.
void MinimumPhase(std::span<const double> power, std::size_t n, Workspace& ws,
                  std::vector<std::complex<float>>& out) {
  const RealFft& fft = FftFor(n);
  const std::size_t bins = n / 2 + 1;
  ws.spectrum.resize(bins);
  // Half the log power is the log amplitude, so a power of 4 gives ln 2. Each power must be above
  // zero or the logarithm is not finite.
  for (std::size_t k = 0; k < bins; ++k) ws.spectrum[k] = Complex(0.5 * std::log(power[k]), 0);
  ws.real.resize(n);
  fft.Inverse(ws.spectrum.data(), ws.real.data());
  const double scale = 1.0 / static_cast<double>(n);
  ws.real[0] *= scale;
  // Doubling 1..n/2 − 1 makes up for the mirrored half zeroed below; 0 and n/2 have no mirror. The
  // forward transform then yields log amplitude as the real part and minimum phase as the
  // imaginary part.
  for (std::size_t i = 1; i < n / 2; ++i) ws.real[i] *= 2 * scale;
  ws.real[n / 2] *= scale;
  std::fill(ws.real.begin() + static_cast<long>(n / 2) + 1, ws.real.end(), 0.0);
  fft.Forward(ws.real.data(), ws.spectrum.data());
  out.resize(bins);
  for (std::size_t k = 0; k < bins; ++k) out[k] = std::complex<float>(std::exp(ws.spectrum[k]));
}

// Looks at frames i − 1 to i + 1, cut at both ends. Neighbours count because a pulse crossfades
// two adjacent filter frames, so a voiced frame's neighbours need a periodic filter too.
bool NearVoiced(std::span<const double> f0, std::size_t i, double lowest) {
  for (std::size_t j = i > 0 ? i - 1 : 0; j <= i + 1 && j < f0.size(); ++j) {
    if (f0[j] >= lowest) return true;
  }
  return false;
}

}  // namespace

std::size_t SynthesisFilters::Bytes() const {
  std::size_t bytes = dc_aperiodicity.size() * sizeof(double);
  for (const auto& h : periodic) bytes += h.size() * sizeof(h[0]);
  for (const auto& h : aperiodic) bytes += h.size() * sizeof(h[0]);
  return bytes;
}

SynthesisFilters MakeSynthesisFilters(std::span<const double> f0_hz,
                                      const std::vector<std::vector<double>>& sp,
                                      const std::vector<std::vector<double>>& ap, int fs) {
  SynthesisFilters filters;
  const std::size_t frames = std::min({f0_hz.size(), sp.size(), ap.size()});
  // Returning here leaves Frames() at 0, which SynthesizeFromFilters answers with an empty signal.
  // Past this point every sp and ap row must hold at least sp[0].size() bins.
  if (frames == 0 || fs <= 0 || sp[0].size() < 2) return filters;
  const std::size_t bins = sp[0].size();
  const std::size_t n = 2 * (bins - 1);
  filters.fs = fs;
  filters.fft_size = n;
  filters.periodic.resize(frames);
  filters.aperiodic.resize(frames);
  filters.dc_aperiodicity.resize(frames);
  // At this F0 or above a period is shorter than the transform: with fs 44100 and n 2048 the limit
  // is about 22.5 Hz, or 1957 samples.
  const double lowest = static_cast<double>(fs) / static_cast<double>(n) + 1;
  Workspace ws;
  std::vector<double> periodic_power(bins), aperiodic_power(bins);
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t k = 0; k < bins; ++k) {
      double a = std::clamp(ap[i][k], kApFloor, kApCeil);
      a *= a;  // power ratio
      // With ap 0.5 the shares are 0.75 and 0.25 of the envelope. The small offsets keep a silent
      // bin's logarithm finite in MinimumPhase.
      periodic_power[k] = sp[i][k] * (1 - a) + 1e-12;
      aperiodic_power[k] = sp[i][k] * a + 1e-30;
    }
    filters.dc_aperiodicity[i] = std::pow(std::clamp(ap[i][0], kApFloor, kApCeil), 2);
    if (NearVoiced(f0_hz.first(frames), i, lowest)) {
      MinimumPhase(periodic_power, n, ws, filters.periodic[i]);
    }
    MinimumPhase(aperiodic_power, n, ws, filters.aperiodic[i]);
  }
  return filters;
}

std::vector<double> SynthesizeFromFilters(std::span<const double> f0_hz,
                                          std::span<const double> source_frame,
                                          const SynthesisFilters& filters) {
  const std::size_t frames = std::min(f0_hz.size(), source_frame.size());
  const int fs = filters.fs;
  if (frames == 0 || filters.Frames() == 0 || fs <= 0) return {};
  const std::size_t n = filters.fft_size;
  const std::size_t bins = n / 2 + 1;
  const double frame_samples = kFramePeriodMs / 1000.0 * fs;
  const std::size_t out_len = static_cast<std::size_t>((frames - 1) * frame_samples) + 1;

  // Voicing per frame; the F0 used through a voicing edge holds the nearest voiced value.
  const double lowest = static_cast<double>(fs) / static_cast<double>(n) + 1;
  std::vector<double> voiced(frames + 1, 0.0), held(frames + 1, 0.0), source(frames + 1);
  double last_voiced = 0, first_voiced = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    if (f0_hz[i] >= lowest) {
      voiced[i] = 1;
      last_voiced = f0_hz[i];
      if (first_voiced <= 0) first_voiced = f0_hz[i];
    }
    held[i] = last_voiced;
    source[i] = std::clamp(source_frame[i], 0.0, static_cast<double>(filters.Frames() - 1));
  }
  // Leading unvoiced frames take the first voiced F0: 0, 0, 200, 210, 0 becomes 200, 200, 200,
  // 210, 210, so pitch does not slide towards zero at an edge.
  for (std::size_t i = 0; i < frames && held[i] <= 0; ++i) held[i] = first_voiced;
  // One extra frame by linear extrapolation, so the last samples interpolate.
  voiced[frames] = voiced[frames - 1];
  held[frames] = frames >= 2 && voiced[frames - 2] > 0 && voiced[frames - 1] > 0
                     ? std::max(lowest, 2 * held[frames - 1] - held[frames - 2])
                     : held[frames - 1];
  source[frames] = source[frames - 1];

  // Pulse positions from the accumulated phase of the sample-rate F0.
  struct Pulse {
    // Last sample before the pulse; fraction adds up to one sample.
    std::size_t index;
    double fraction;  // sub-sample delay
    bool voiced;
  };
  std::vector<Pulse> pulses;
  double phase = 0;  // accumulated phase at the previous sample, wrapped to [0, 2π)
  bool prev_voiced = false;
  for (std::size_t s = 0; s < out_len; ++s) {
    double position = static_cast<double>(s) / frame_samples;
    std::size_t a = std::min(frames - 1, static_cast<std::size_t>(position));
    double frac = position - static_cast<double>(a);
    // Voicing switches halfway between a voiced and an unvoiced frame.
    double flag = voiced[a] + (voiced[a + 1] - voiced[a]) * frac;
    bool is_voiced = flag > 0.5;
    double f0 = is_voiced ? held[a] + (held[a + 1] - held[a]) * frac : kUnvoicedF0Hz;
    if (f0 <= 0) f0 = kUnvoicedF0Hz;
    if (s == 0) {
      pulses.push_back({0, 0.0, is_voiced});
    } else {
      double next_phase = phase + 2 * std::numbers::pi * f0 / fs;
      if (next_phase >= 2 * std::numbers::pi) {
        next_phase -= 2 * std::numbers::pi;
        // Linear estimate of where the phase crossed 2π; next_phase is already wrapped, hence the
        // 2π added back. From 6.0 with a step of 0.5 the pulse lies 0.283 / 0.5 = 0.57 samples
        // after s − 1.
        double x = (2 * std::numbers::pi - phase) / (next_phase + 2 * std::numbers::pi - phase);
        pulses.push_back({s - 1, x, prev_voiced});
      }
      phase = next_phase;
    }
    prev_voiced = is_voiced;
  }

  std::vector<double> y(out_len, 0.0);
  Noise noise(0x5A17);
  const RealFft& fft = FftFor(n);
  std::vector<double> dc_kernel(n);
  {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // The + 1 terms keep both ends above zero. After division by the sum the kernel adds up to
      // 1, so subtracting periodic_sum times the kernel cancels that sum.
      dc_kernel[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 1.0) / (n + 1.0));
      sum += dc_kernel[i];
    }
    for (double& v : dc_kernel) v /= sum;
  }
  std::vector<double> block(n), response(n);
  std::vector<Complex> spectrum(bins);
  const std::size_t last_filter = filters.Frames() - 1;
  for (std::size_t p = 0; p < pulses.size(); ++p) {
    const Pulse& pulse = pulses[p];
    std::size_t next = p + 1 < pulses.size() ? pulses[p + 1].index : out_len;
    // At most n so the noise fits in block, and at least 1 so the mean can be divided. A 200 Hz
    // pitch at 44100 Hz gives 220 or 221.
    std::size_t period = std::clamp<std::size_t>(next - pulse.index, 1, n);
    // Where the pulse sits on the output grid, then which filter frames that reads.
    double position = (static_cast<double>(pulse.index) + pulse.fraction) / frame_samples;
    std::size_t a = std::min(frames - 1, static_cast<std::size_t>(position));
    // With source 4 and 4.5 at frames 10 and 11, position 10.25 gives u = 4.125: filters 4 and 5,
    // lambda 0.125. On the last filter frame fb equals fa.
    double u = source[a] + (source[a + 1] - source[a]) * (position - static_cast<double>(a));
    std::size_t fa = std::min(last_filter, static_cast<std::size_t>(u));
    std::size_t fb = std::min(last_filter, fa + 1);
    const float lambda = static_cast<float>(std::clamp(u - static_cast<double>(fa), 0.0, 1.0));

    // Noise part: `period` samples of zero-mean noise through the aperiodic filter.
    std::fill(block.begin(), block.end(), 0.0);
    double mean = 0;
    for (std::size_t i = 0; i < period; ++i) {
      block[i] = noise.Next();
      mean += block[i];
    }
    mean /= static_cast<double>(period);
    for (std::size_t i = 0; i < period; ++i) block[i] -= mean;
    fft.Forward(block.data(), spectrum.data());
    const auto& ha = filters.aperiodic[fa];
    const auto& hb = filters.aperiodic[fb];
    for (std::size_t k = 0; k < bins; ++k) {
      std::complex<float> h = ha[k] + (hb[k] - ha[k]) * lambda;
      spectrum[k] *= Complex(h.real(), h.imag());
    }

    // Periodic part, added in the frequency domain so one inverse transform serves both.
    double periodic_sum = 0;
    double dc_ap = filters.dc_aperiodicity[fa] +
                   (filters.dc_aperiodicity[fb] - filters.dc_aperiodicity[fa]) * lambda;
    const auto& pa = filters.periodic[fa];
    const auto& pb = filters.periodic[fb];
    // source_frame can lead a voiced pulse to filter frames that were unvoiced in the analysis;
    // the empty checks then leave the noise alone instead of indexing empty vectors.
    if (pulse.voiced && dc_ap <= 0.999 && !pa.empty() && !pb.empty()) {
      // Noise energy grows with the number of samples, so the pulse's energy is scaled by period
      // too and the balance does not shift with pitch.
      const double gain = std::sqrt(static_cast<double>(period));
      // Fractional delay e^{−jωx}, by rotation.
      const Complex step = std::polar(1.0, -2 * std::numbers::pi * pulse.fraction / n);
      Complex delay = gain;
      for (std::size_t k = 0; k < bins; ++k) {
        std::complex<float> h = pa[k] + (pb[k] - pa[k]) * lambda;
        spectrum[k] += Complex(h.real(), h.imag()) * delay;
        delay *= step;
      }
      // The periodic response sums to n·H(0) (unnormalised inverse); a pulse must carry no
      // DC, so that is taken out with a smooth kernel.
      double h0 = pa[0].real() + (pb[0].real() - pa[0].real()) * lambda;
      periodic_sum = static_cast<double>(n) * h0 * gain;
    }
    fft.Inverse(spectrum.data(), response.data());

    // Centre at n/2 (fftshift) and overlap-add with index n/2 − 1 on the pulse sample: only
    // the part of the response that lands inside the output.
    const long origin = static_cast<long>(pulse.index) - static_cast<long>(n / 2) + 1;
    const double scale = 1.0 / static_cast<double>(n);
    const std::size_t begin = origin < 0 ? static_cast<std::size_t>(-origin) : 0;
    const std::size_t end = static_cast<std::size_t>(
        std::clamp<long>(static_cast<long>(out_len) - origin, 0, static_cast<long>(n)));
    // Two plain runs (first and second half of the shifted response), which vectorise.
    auto add = [&](std::size_t from, std::size_t to, std::size_t source) {
      if (from >= to) return;
      double* out = y.data() + (origin + static_cast<long>(from));
      const double* shifted = response.data() + source;
      for (std::size_t i = from; i < to; ++i) {
        *out++ += (*shifted++ - periodic_sum * dc_kernel[i]) * scale;
      }
    };
    add(begin, std::min(end, n / 2), begin + n / 2);
    add(std::max(begin, n / 2), end, std::max(begin, n / 2) - n / 2);
  }
  return y;
}

// The filters may cover fewer frames than f0_hz, so the track is cut to match; with no filters the
// result is empty.
std::vector<double> Synthesize(std::span<const double> f0_hz,
                               const std::vector<std::vector<double>>& sp,
                               const std::vector<std::vector<double>>& ap, int fs) {
  SynthesisFilters filters = MakeSynthesisFilters(f0_hz, sp, ap, fs);
  std::vector<double> identity(filters.Frames());
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<double>(i);
  return SynthesizeFromFilters(f0_hz.first(filters.Frames()), identity, filters);
}

}  // namespace tv::world
