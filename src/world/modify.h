// Edits of an analysis before synthesis: a new duration by time-axis interpolation, and a
// new pitch along a curve, keeping the envelope (so the formants stay where they were).
#pragma once

#include <span>

#include "render/curve_point.h"
#include "world/analysis.h"

namespace tv::world {

// The analysis resampled in time so that its synthesis lasts about target_sec seconds
// (uniform stretch). Voicing follows the nearest source frame; F0 interpolates in log
// where both neighbours are voiced; sp and ap interpolate linearly.
Analysis Stretch(const Analysis& in, double target_sec);

// Multiplies the voiced F0 by 2^(semitones/12).
void Transpose(Analysis& a, double semitones);

// The median of the voiced F0 (0 when nothing is voiced).
double MedianF0(const Analysis& a);

// Pitch for a note: each voiced frame at time t sings target_hz × 2^(Semi(t)/12), keeping
// the sample's own deviation from its median F0 (its jitter and drift). Semi follows the
// curve linearly (held at both ends; 0 without at least one point). Unvoiced stays unvoiced.
// reference_hz is the sample's own pitch (its median F0 when 0).
void ApplyPitchCurve(Analysis& a, double target_hz, std::span<const CurvePoint> curve,
                     double reference_hz = 0);

// Stretch to target_sec, then ApplyPitchCurve: what one bridge call does.
Analysis ShiftStretch(const Analysis& in, double target_hz, double target_sec,
                      std::span<const CurvePoint> curve);

}  // namespace tv::world
