// The synthetic harmonic layer mixed under bank notes: a three-harmonic tone that follows the
// note's pitch curve and the sample's own loudness. Also the smoothed RMS envelope it (and the
// synthetic-bank tool) takes the loudness from.
#pragma once

#include <span>
#include <vector>

#include "world/curve_point.h"

namespace tv {

// Adds the layer into dst in place: amount (≤ 1) × 3 × the local RMS level, at baseHz bent by
// the curve (semitones over time in seconds).
void mixSynthLayer(std::vector<double>& dst, const std::vector<CurvePoint>& curve, int sr,
                   double baseHz, double amount);

// A smoothed RMS envelope, one value per sample (blocks of 5 ms, interpolated).
std::vector<double> rmsEnvelope(std::span<const double> x, int sr);

}  // namespace tv
