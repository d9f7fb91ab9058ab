#include "world/modify.h"

#include <algorithm>
#include <cmath>

namespace tv::world {

namespace {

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

Analysis Stretch(const Analysis& in, double target_sec) {
  Analysis out;
  out.fs = in.fs;
  const std::size_t src_frames = in.Frames();
  if (src_frames == 0) return in;
  std::size_t frames = 1;
  if (std::isfinite(target_sec) && target_sec > 0) {
    frames = static_cast<std::size_t>(target_sec * 1000 / kFramePeriodMs) + 1;
  }
  out.f0.resize(frames);
  out.sp.resize(frames);
  out.ap.resize(frames);
  const double ratio =
      frames > 1 ? static_cast<double>(src_frames - 1) / static_cast<double>(frames - 1) : 0;
  for (std::size_t j = 0; j < frames; ++j) {
    double u = static_cast<double>(j) * ratio;
    std::size_t a = std::min(src_frames - 1, static_cast<std::size_t>(u));
    std::size_t b = std::min(src_frames - 1, a + 1);
    double lambda = std::clamp(u - static_cast<double>(a), 0.0, 1.0);
    double fa = in.f0[a], fb = in.f0[b];
    double nearest = lambda < 0.5 ? fa : fb;
    if (nearest <= 0) {
      out.f0[j] = 0;  // never blend with 0: unvoiced stays unvoiced
    } else if (fa > 0 && fb > 0) {
      out.f0[j] = std::exp(std::log(fa) + (std::log(fb) - std::log(fa)) * lambda);
    } else {
      out.f0[j] = nearest;
    }
    const auto& spa = in.sp[a];
    const auto& spb = in.sp[b];
    const auto& apa = in.ap[a];
    const auto& apb = in.ap[b];
    out.sp[j].resize(spa.size());
    out.ap[j].resize(apa.size());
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

double MedianF0(const Analysis& a) {
  std::vector<double> voiced;
  for (double f : a.f0) {
    if (f > 0) voiced.push_back(f);
  }
  if (voiced.empty()) return 0;
  auto mid = voiced.begin() + static_cast<long>(voiced.size() / 2);
  std::nth_element(voiced.begin(), mid, voiced.end());
  return *mid;
}

void ApplyPitchCurve(Analysis& a, double target_hz, std::span<const CurvePoint> curve,
                     double reference_hz) {
  const double median = reference_hz > 0 ? reference_hz : MedianF0(a);
  if (median <= 0 || !(target_hz > 0) || !std::isfinite(target_hz)) return;
  // Stay inside the band the synthesis renders as voiced.
  const double lowest = static_cast<double>(a.fs) / static_cast<double>(a.FftSize()) + 2;
  const double highest = a.fs / 2.0 / 3;
  for (std::size_t i = 0; i < a.f0.size(); ++i) {
    if (a.f0[i] <= 0) continue;
    double t = static_cast<double>(i) * kFramePeriodMs / 1000.0;
    double hz = target_hz * std::pow(2.0, SemitonesAt(curve, t) / 12) * a.f0[i] / median;
    a.f0[i] = std::clamp(hz, lowest, highest);
  }
}

Analysis ShiftStretch(const Analysis& in, double target_hz, double target_sec,
                      std::span<const CurvePoint> curve) {
  // The sample's own pitch is its median before stretching (interpolation moves it a little).
  Analysis out = Stretch(in, target_sec);
  ApplyPitchCurve(out, target_hz, curve, MedianF0(in));
  return out;
}

}  // namespace tv::world
