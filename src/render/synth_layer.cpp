/*
 * Adds a three-harmonic tone to a buffer, its loudness following the sound already there. The
 * envelope is measured from dst before the first write, so the tone never feeds back into its own
 * level. Pitch comes from the curve, or stays at baseHz when the curve has under two points.
 */
#include "render/synth_layer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/params.h"

namespace tv {

void mixSynthLayer(std::vector<double>& dst, const std::vector<CurvePoint>& curve, int sr,
                   double baseHz, double amount) {
  // The empty check also protects max_element below, whose result is dereferenced.
  if (amount <= 0 || dst.empty() || baseHz <= 0 || sr <= 0) return;
  amount = std::min(amount, 1.0);
  const std::vector<double> env = rmsEnvelope(dst, sr);
  if (*std::max_element(env.begin(), env.end()) < 1e-6) return;
  const bool bent = curve.size() >= 2;
  double phase = 0;
  for (size_t i = 0; i < dst.size(); ++i) {
    double semi = bent ? curveAtTime(curve, static_cast<double>(i) / sr) : 0;
    double f = std::clamp(baseHz * std::pow(2.0, semi / 12), 20.0, 4000.0);
    // Accumulating phase in cycles keeps the wave continuous while f changes.
    phase += f / sr;
    if (phase >= 1) phase -= std::floor(phase);
    double w = 2 * std::numbers::pi * phase;
    dst[i] += 3 * amount * env[i] * (std::sin(w) + 0.22 * std::sin(2 * w) + 0.09 * std::sin(3 * w));
  }
}

std::vector<double> rmsEnvelope(std::span<const double> x, int sr) {
  std::vector<double> out;
  if (x.empty()) return out;
  const size_t len = x.size();
  const size_t blk = std::max(sr / 200, 8);
  const size_t nBlk = len / blk + 1;
  std::vector<double> level(nBlk, 0.0);
  for (size_t b = 0; b < nBlk; ++b) {
    size_t from = b * blk, to = std::min(len, (b + 1) * blk);
    if (from >= to) continue;  // the empty last block keeps level 0
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += x[i] * x[i];
    level[b] = std::sqrt(sum / static_cast<double>(to - from));
  }
  // Smooths in place from the already smoothed previous block: levels 0, 1, 1 become 0, 0.6, 0.84.
  for (size_t b = 1; b < nBlk; ++b) level[b] = 0.4 * level[b - 1] + 0.6 * level[b];
  out.resize(len);
  for (size_t i = 0; i < len; ++i) {
    double pos = static_cast<double>(i) / static_cast<double>(blk);
    size_t k = static_cast<size_t>(pos);
    double frac = pos - static_cast<double>(k);
    // Each level sits at its block's start; the last block has no successor, so it stays flat.
    out[i] = k < nBlk - 1 ? (1 - frac) * level[k] + frac * level[k + 1] : level[nBlk - 1];
  }
  return out;
}

}  // namespace tv
