// The beat grid of a transcribed song: the tempo that its note onsets fit best, the grid step
// chosen from the tempo, and notes moved onto that grid.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/model.h"

namespace tv {

// Tempi are searched within one octave, so a song is never read at double or half speed
// within it: a song at 170 BPM is read at 85 with notes of twice the length.
inline constexpr double kMinTempo = 80;
inline constexpr double kMaxTempo = 160;

// The tempo (BPM) whose eighth-note grid the onsets (seconds) fit best, at any phase; none
// with fewer than four onsets.
std::optional<double> EstimateTempo(std::span<const double> onsets_sec);

// Grid step in beats: a sixteenth while that lasts at least 0.12 s, else an eighth.
double GridBeats(double tempo);

// Where the grid of grid_sec seconds lies among the onsets: the shift in (−grid/2, grid/2]
// seconds that moves them closest to multiples of grid_sec.
double GridShiftSec(std::span<const double> onsets_sec, double grid_sec);

// Moves starts and ends onto multiples of grid_beats, keeping the order: every note lasts at
// least one step and none overlaps the next.
void SnapToGrid(std::span<Note> notes, double grid_beats);

}  // namespace tv
