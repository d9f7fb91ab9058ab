// One note of a voice bank through the vocoder: analyse the sample, stretch it to the note's
// length and sing it along the note's pitch curve. worldtool and the in-process engine share
// it, so both give the same samples for the same inputs. A NoteSource is what a cache keeps
// per sample: everything per-note synthesis needs, nothing it does not.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"
#include "world/analysis.h"
#include "world/curve_point.h"
#include "world/synthesis.h"

namespace tv::world {

struct NoteSource {
  std::vector<double> f0;   // the sample's fine jitter around reference_hz per 5 ms frame
  double reference_hz = 0;  // its own pitch (median voiced F0)
  SynthesisFilters filters;
  std::size_t Bytes() const { return filters.Bytes() + f0.size() * sizeof(double); }
};

// Checks the numbers a caller passes (target pitch and length, sample rate).
Status CheckNoteRequest(int fs, double target_hz, double target_sec);

NoteSource PrepareNoteSource(std::span<const double> x, int fs, bool fast);

// Synthesis from a prepared sample (the cached path). With used_samples, only the sample's
// first used_samples (its frames up to there) are stretched over the note, as if the sample
// had been cut there: one analysis of a whole sample serves notes of every length.
Result<std::vector<double>> RenderNote(const NoteSource& source, double target_hz,
                                       double target_sec, std::span<const CurvePoint> curve,
                                       std::size_t used_samples = SIZE_MAX);

// Preparation + synthesis of x at fs.
Result<std::vector<double>> RenderNote(std::span<const double> x, int fs, double target_hz,
                                       double target_sec, std::span<const CurvePoint> curve,
                                       bool fast);

}  // namespace tv::world
