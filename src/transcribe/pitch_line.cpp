/*
 * Turns the F0 frames under a note into semitone offsets from its pitch. Both public functions
 * pick frames through noteFrames and skip those not above 40 Hz. PitchLine then clamps and thins
 * the offsets into points, while PitchUnclear judges them unclamped by share and median.
 */
#include "transcribe/pitch_line.h"

#include <algorithm>
#include <cmath>

namespace tv {

namespace {

// 440 Hz is MIDI 69, so 440 Hz against pitch 60 gives 9. hz must be positive, which the callers'
// 40 Hz test ensures.
double semitonesFrom(double hz, int64_t pitch) {
  return 12 * std::log2(hz / 440.0) + 69 - static_cast<double>(pitch);
}

// Frames [first, last) that lie inside the note.
std::pair<size_t, size_t> noteFrames(size_t frames, double hop_sec, double start_sec,
                                     double dur_sec) {
  // Written as negations so that NaN is rejected too.
  if (!(hop_sec > 0) || !(dur_sec > 0)) return {0, 0};
  // Rounding both ends up keeps frames with start <= time < end: a 0.01 s hop, start 0.305 and
  // length 0.1 give frames 31 to 40.
  const double a = std::ceil(std::max(0.0, start_sec) / hop_sec);
  const double b = std::ceil(std::max(0.0, start_sec + dur_sec) / hop_sec);
  // Limited while still a double, because casting a value too large for size_t is undefined.
  const size_t first = static_cast<size_t>(std::min(a, static_cast<double>(frames)));
  const size_t last = static_cast<size_t>(std::min(b, static_cast<double>(frames)));
  return {first, std::max(first, last)};
}

// Keeps the points a line within tol of every dropped point needs (Ramer–Douglas–Peucker,
// measured vertically, which is what the pitch heard at each time depends on).
void simplify(std::span<const PitPoint> pts, size_t a, size_t b, double tol,
              std::vector<bool>& keep) {
  if (b <= a + 1) return;
  double worst = -1;
  size_t at = a;
  const double span = pts[b].T - pts[a].T;
  for (size_t i = a + 1; i < b; ++i) {
    const double u = span > 0 ? (pts[i].T - pts[a].T) / span : 0;
    const double line = pts[a].Off + u * (pts[b].Off - pts[a].Off);
    const double d = std::fabs(pts[i].Off - line);
    if (d > worst) {
      worst = d;
      at = i;
    }
  }
  if (worst <= tol) return;
  // The worst point becomes a fixed end of both halves, which are then tested alone.
  keep[at] = true;
  simplify(pts, a, at, tol, keep);
  simplify(pts, at, b, tol, keep);
}

std::vector<PitPoint> simplified(std::span<const PitPoint> pts, double tol) {
  // pts must not be empty; PitchLine returns early for two points or fewer.
  std::vector<bool> keep(pts.size(), false);
  keep.front() = keep.back() = true;
  simplify(pts, 0, pts.size() - 1, tol, keep);
  std::vector<PitPoint> out;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (keep[i]) out.push_back(pts[i]);
  }
  return out;
}

}  // namespace

std::vector<PitPoint> PitchLine(std::span<const float> f0, double hop_sec, double start_sec,
                                double dur_sec, int64_t pitch) {
  const auto [first, last] = noteFrames(f0.size(), hop_sec, start_sec, dur_sec);
  std::vector<PitPoint> raw;
  for (size_t i = first; i < last; ++i) {
    if (!(f0[i] > 40)) continue;
    raw.push_back({static_cast<double>(i) * hop_sec - start_sec,
                   std::clamp(semitonesFrom(f0[i], pitch), -12.0, 12.0)});
  }
  if (raw.size() <= 2) return raw;
  // A wide vibrato may need more points than allowed at the finest tolerance: loosen it
  // step by step until the note fits.
  double tol = kPitchLineTolerance;
  std::vector<PitPoint> out = simplified(raw, tol);
  // This ends because clamped offsets lie at most 24 semitones from any line between them, and a
  // tolerance that large leaves two points. Each round restarts from raw, so errors do not add up.
  while (out.size() > kMaxPitchPoints) {
    tol *= 1.25;
    out = simplified(raw, tol);
  }
  return out;
}

bool PitchUnclear(std::span<const float> f0, double hop_sec, double start_sec, double dur_sec,
                  int64_t pitch) {
  const auto [first, last] = noteFrames(f0.size(), hop_sec, start_sec, dur_sec);
  std::vector<double> voiced;
  size_t clear = 0;
  for (size_t i = first; i < last; ++i) {
    if (!(f0[i] > 40)) continue;
    const double off = semitonesFrom(f0[i], pitch);
    voiced.push_back(off);
    if (std::fabs(off) <= 1) ++clear;
  }
  // The share is of all frames, unvoiced ones included: 55 clear out of 100 is in doubt.
  if (voiced.empty() || clear < 0.6 * static_cast<double>(last - first)) return true;
  // The median keeps its sign until here, so swings above and below the pitch balance out. A
  // steady 60.45 against 60 gives 0.45 and is in doubt.
  std::nth_element(voiced.begin(), voiced.begin() + voiced.size() / 2, voiced.end());
  return std::fabs(voiced[voiced.size() / 2]) > 0.35;
}

}  // namespace tv
