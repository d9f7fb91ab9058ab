#include "transcribe/tempo_grid.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace tv {

namespace {

// How the onsets line up with a grid of step seconds: the mean unit phasor of their grid
// phases. Its length is 1 when all sit on the grid; its angle says where the grid lies.
std::complex<double> gridAlignment(std::span<const double> onsets_sec, double step) {
  std::complex<double> sum = 0;
  for (double t : onsets_sec) sum += std::polar(1.0, 2 * std::numbers::pi * t / step);
  return sum / static_cast<double>(onsets_sec.size());
}

}  // namespace

std::optional<double> EstimateTempo(std::span<const double> onsets_sec) {
  if (onsets_sec.size() < 4) return std::nullopt;
  double best = kMinTempo, bestFit = -1;
  for (double bpm = kMinTempo; bpm < kMaxTempo; bpm += 0.25) {
    const double fit = std::abs(gridAlignment(onsets_sec, 30 / bpm));
    if (fit > bestFit + 1e-9) {
      bestFit = fit;
      best = bpm;
    }
  }
  return best;
}

double GridBeats(double tempo) { return 15 / tempo >= 0.12 ? 0.25 : 0.5; }

double GridShiftSec(std::span<const double> onsets_sec, double grid_sec) {
  if (onsets_sec.empty() || !(grid_sec > 0)) return 0;
  const double angle = std::arg(gridAlignment(onsets_sec, grid_sec));  // (−π, π]
  return -angle / (2 * std::numbers::pi) * grid_sec;
}

void SnapToGrid(std::span<Note> notes, double grid_beats) {
  auto snap = [&](double beat) { return std::round(beat / grid_beats) * grid_beats; };
  for (size_t i = 0; i < notes.size(); ++i) {
    Note& n = notes[i];
    double start = std::max(0.0, snap(n.Beat));
    double end = snap(n.End());
    if (i > 0) {
      Note& prev = notes[i - 1];
      if (start <= prev.Beat) start = prev.Beat + grid_beats;
      if (prev.End() > start) prev.Length = start - prev.Beat;
    }
    if (end < start + grid_beats) end = start + grid_beats;
    n.Beat = start;
    n.Length = end - start;
  }
}

}  // namespace tv
