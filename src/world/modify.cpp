/*
 * Changes the timing and pitch of an analysis by rewriting its per-frame tracks. Stretching maps
 * each output frame to a fractional source frame and interpolates F0, envelope and aperiodicity
 * there, while the pitch functions touch F0 alone. An F0 of 0 marks an unvoiced frame, and every
 * path keeps it out of logarithms, medians and scaling. FineJitterF0 produces a track centred on a
 * reference pitch, which ApplyPitchCurve can then move onto a note when given the same reference.
 */
#include "world/modify.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::world {

namespace {

// Expects points in ascending T. Two points at the same T make a step: the earlier one holds at T
// itself, the later one right after it.
double SemitonesAt(std::span<const CurvePoint> curve, double t_sec) {
  if (curve.empty()) return 0;
  if (t_sec <= curve.front().T) return curve.front().Semi;
  for (std::size_t i = 1; i < curve.size(); ++i) {
    const CurvePoint& a = curve[i - 1];
    const CurvePoint& b = curve[i];
    if (t_sec > b.T) continue;
    double span = b.T - a.T;
    return span > 0 ? a.Semi + (b.Semi - a.Semi) * (t_sec - a.T) / span : b.Semi;
  }
  return curve.back().Semi;
}

}  // namespace

TimeMap StretchTimeMap(std::span<const double> f0, double target_sec) {
  TimeMap map;
  const std::size_t src_frames = f0.size();
  if (src_frames == 0) return map;
  std::size_t frames = 1;
  if (std::isfinite(target_sec) && target_sec > 0) {
    // An unusable target leaves a single frame; 0.04 s gives 40 / 5 + 1 = 9.
    frames = static_cast<std::size_t>(target_sec * 1000 / kFramePeriodMs) + 1;
  }
  map.f0.resize(frames);
  map.source_frame.resize(frames);
  // First maps to first and last to last: 5 source frames onto 9 give a ratio of 0.5, so output
  // frame 3 reads source position 1.5.
  const double ratio =
      frames > 1 ? static_cast<double>(src_frames - 1) / static_cast<double>(frames - 1) : 0;
  for (std::size_t j = 0; j < frames; ++j) {
    double u = static_cast<double>(j) * ratio;
    std::size_t a = std::min(src_frames - 1, static_cast<std::size_t>(u));
    std::size_t b = std::min(src_frames - 1, a + 1);
    double lambda = std::clamp(u - static_cast<double>(a), 0.0, 1.0);
    double fa = f0[a], fb = f0[b];
    double nearest = lambda < 0.5 ? fa : fb;
    if (nearest <= 0) {
      map.f0[j] = 0;  // never blend with 0: unvoiced stays unvoiced
    } else if (fa > 0 && fb > 0) {
      // Interpolating in log makes equal steps equal intervals: halfway between 100 and 400 Hz is
      // 200.
      map.f0[j] = std::exp(std::log(fa) + (std::log(fb) - std::log(fa)) * lambda);
    } else {
      map.f0[j] = nearest;
    }
    map.source_frame[j] = std::min(u, static_cast<double>(src_frames - 1));
  }
  return map;
}

Analysis Stretch(const Analysis& in, double target_sec) {
  // Without this return, last would wrap around below.
  if (in.Frames() == 0) return in;
  TimeMap map = StretchTimeMap(in.f0, target_sec);
  Analysis out;
  out.fs = in.fs;
  out.f0 = map.f0;
  out.sp.resize(map.f0.size());
  out.ap.resize(map.f0.size());
  const std::size_t last = in.Frames() - 1;
  for (std::size_t j = 0; j < map.f0.size(); ++j) {
    double u = map.source_frame[j];
    std::size_t a = std::min(last, static_cast<std::size_t>(u));
    std::size_t b = std::min(last, a + 1);
    double lambda = std::clamp(u - static_cast<double>(a), 0.0, 1.0);
    const auto& spa = in.sp[a];
    const auto& spb = in.sp[b];
    const auto& apa = in.ap[a];
    const auto& apb = in.ap[b];
    out.sp[j].resize(spa.size());
    out.ap[j].resize(apa.size());
    // One loop serves both, so sp and ap need the same bin count in every frame.
    for (std::size_t k = 0; k < spa.size(); ++k) {
      out.sp[j][k] = spa[k] + (spb[k] - spa[k]) * lambda;
      out.ap[j][k] = apa[k] + (apb[k] - apa[k]) * lambda;
    }
  }
  return out;
}

void Transpose(Analysis& a, double semitones) {
  double factor = std::pow(2.0, semitones / 12);
  for (double& f : a.f0) {
    if (f > 0) f *= factor;
  }
}

// For an even number of voiced frames this is the upper of the two middle values.
double MedianF0(std::span<const double> f0) {
  std::vector<double> voiced;
  for (double f : f0) {
    if (f > 0) voiced.push_back(f);
  }
  if (voiced.empty()) return 0;
  auto mid = voiced.begin() + static_cast<long>(voiced.size() / 2);
  std::nth_element(voiced.begin(), mid, voiced.end());
  return *mid;
}

std::vector<double> FineJitterF0(std::span<const double> f0, double reference_hz) {
  constexpr std::size_t kHalfWindow = 15;  // frames either side: ±75 ms
  constexpr double kMaxCents = 20;
  const double bound = kMaxCents / 1200 * std::numbers::ln2;
  std::vector<double> out(f0.size(), 0.0);
  if (!(reference_hz > 0)) return out;
  std::vector<double> sums(f0.size() + 1, 0.0);  // running sums of log F0 within a voiced run
  for (std::size_t start = 0; start < f0.size();) {
    if (f0[start] <= 0) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < f0.size() && f0[end] > 0) ++end;
    for (std::size_t i = start; i < end; ++i) sums[i + 1] = sums[i] + std::log(f0[i]);
    for (std::size_t i = start; i < end; ++i) {
      // The window shrinks on both sides alike, because a lopsided mean of a glide would differ
      // from its centre. At the first and last frame half is 0, so the jitter there is 0.
      const std::size_t half = std::min({kHalfWindow, i - start, end - 1 - i});
      // Prefix sums give the mean of 2 × half + 1 frames from one subtraction.
      const double trend = (sums[i + half + 1] - sums[i - half]) / (2.0 * half + 1);
      const double jitter = std::clamp(std::log(f0[i]) - trend, -bound, bound);
      out[i] = reference_hz * std::exp(jitter);
    }
    start = end;
  }
  return out;
}

void ApplyPitchCurve(std::vector<double>& f0, int fs, std::size_t fft_size, double target_hz,
                     std::span<const CurvePoint> curve, double reference_hz) {
  if (!(reference_hz > 0) || !(target_hz > 0) || !std::isfinite(target_hz) || fft_size == 0) {
    return;
  }
  // Stay inside the band the synthesis renders as voiced.
  const double lowest = static_cast<double>(fs) / static_cast<double>(fft_size) + 2;
  const double highest = fs / 2.0 / 3;
  for (std::size_t i = 0; i < f0.size(); ++i) {
    if (f0[i] <= 0) continue;
    double t = static_cast<double>(i) * kFramePeriodMs / 1000.0;
    // A frame at 202 Hz against a reference of 200 stays 1 % sharp: for a 330 Hz target at 0
    // semitones it becomes 333.3.
    double hz = target_hz * std::pow(2.0, SemitonesAt(curve, t) / 12) * f0[i] / reference_hz;
    f0[i] = std::clamp(hz, lowest, highest);
  }
}

}  // namespace tv::world
