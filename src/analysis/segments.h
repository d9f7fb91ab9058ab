// Time spans of voice activity: Segment, the window-probability segmenter shared by the Silero
// engine, and the energy detector used when the network is missing (and to widen its result).
#pragma once

#include <span>
#include <vector>

namespace tv {

struct Segment {
  double Start = 0;  // seconds
  double End = 0;    // seconds
  double Dur() const { return End - Start; }
};

// One Silero window is 512 samples of 16 kHz audio.
inline constexpr double kVADWindowSec = 0.032;

// Speech spans from per-window probabilities: raw spans of windows ≥ threshold, merged when
// the gap is under minSilence seconds, kept when at least minSpeech seconds long.
std::vector<Segment> SegmentsFromProbs(std::span<const double> probs, double threshold,
                                       double minSilence, double minSpeech);

// Share of windows whose probability is at least threshold; 0 without windows.
double SpeechRatioOf(std::span<const double> probs, double threshold);

// Energy detector at any rate: 20 ms RMS windows above 8 % of the loudest window, spans
// closer than 0.3 s merged.
std::vector<Segment> EnergySegments(std::span<const double> y, int sr);

}  // namespace tv
