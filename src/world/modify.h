// Edits of an analysis before synthesis: a new duration by time-axis interpolation, and a
// new pitch along a curve, keeping the envelope (so the formants stay where they were).
#pragma once

#include <span>
#include <vector>

#include "world/analysis.h"
#include "world/curve_point.h"

namespace tv::world {

// A stretched timeline on the output's 5 ms grid: the F0 of each output frame and the
// (fractional) source frame whose envelope and aperiodicity it uses.
struct TimeMap {
  std::vector<double> f0;
  std::vector<double> source_frame;
};

// Uniform stretch of an F0 track so that its synthesis lasts about target_sec seconds.
// Voicing follows the nearest source frame (unvoiced stays unvoiced, nothing blends with
// 0); F0 interpolates in log where both neighbours are voiced.
TimeMap StretchTimeMap(std::span<const double> f0, double target_sec);

// The whole analysis stretched (sp and ap interpolate linearly).
Analysis Stretch(const Analysis& in, double target_sec);

// Multiplies the voiced F0 by 2^(semitones/12).
void Transpose(Analysis& a, double semitones);

// The median of the voiced F0 (0 when nothing is voiced).
double MedianF0(std::span<const double> f0);

// The recording's fine jitter around reference_hz: each voiced frame's log-F0 minus its slow
// trend (the voiced contour averaged over about 150 ms, the window shrinking symmetrically at
// the ends of a voiced run so that a steady glide leaves nothing), bounded to ±20 cents.
// A sample recorded with a drifting pitch then sings on its note with only its natural
// roughness. Unvoiced frames stay 0.
std::vector<double> FineJitterF0(std::span<const double> f0, double reference_hz);

// Pitch for a note: each voiced frame at time t sings target_hz × 2^(Semi(t)/12), keeping
// the track's own deviation from reference_hz (its fine jitter, see FineJitterF0). Semi
// follows the curve linearly (held at both ends; 0 without a point). Unvoiced stays
// unvoiced; values stay within what synthesis at fs with fft_size renders as voiced.
void ApplyPitchCurve(std::vector<double>& f0, int fs, std::size_t fft_size, double target_hz,
                     std::span<const CurvePoint> curve, double reference_hz);

}  // namespace tv::world
