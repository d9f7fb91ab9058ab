/*
 * Turns per-window speech probabilities or raw audio into time spans in ascending order. Both
 * detectors scan windows with a marker, open, that holds the first window of the current run or -1
 * outside one, then pass the raw spans through mergeInto. The probability path also drops short
 * spans, while the energy path first derives its threshold from the loudest window.
 */
#include "analysis/segments.h"

#include <algorithm>
#include <cmath>

namespace tv {

namespace {

// Appends s to merged, or stretches the last merged span when s starts within maxGap of it.
void mergeInto(std::vector<Segment>& merged, const Segment& s, double maxGap) {
  // Spans must arrive in time order, since End is overwritten without comparing. The test is
  // strict, so a maxGap of 0 merges nothing that has a gap.
  if (!merged.empty() && s.Start - merged.back().End < maxGap) {
    merged.back().End = s.End;
  } else {
    merged.push_back(s);
  }
}

}  // namespace

std::vector<Segment> SegmentsFromProbs(std::span<const double> probs, double threshold,
                                       double minSilence, double minSpeech) {
  std::vector<Segment> raw;
  long open = -1;
  for (size_t i = 0; i < probs.size(); ++i) {
    if (probs[i] >= threshold) {
      if (open < 0) open = static_cast<long>(i);
    } else if (open >= 0) {
      raw.push_back({open * kVADWindowSec, static_cast<double>(i) * kVADWindowSec});
      open = -1;
    }
  }
  if (open >= 0) {
    raw.push_back({open * kVADWindowSec, static_cast<double>(probs.size()) * kVADWindowSec});
  }
  std::vector<Segment> merged;
  for (const Segment& s : raw) mergeInto(merged, s, minSilence);
  std::vector<Segment> kept;
  // Length is tested after merging: two runs of 0.064 s with a 0.032 s gap can survive a 0.08 s
  // minimum as one span of 0.16 s.
  for (const Segment& s : merged) {
    if (s.Dur() >= minSpeech) kept.push_back(s);
  }
  return kept;
}

double SpeechRatioOf(std::span<const double> probs, double threshold) {
  if (probs.empty()) return 0;
  size_t n = std::count_if(probs.begin(), probs.end(), [&](double p) { return p >= threshold; });
  return static_cast<double>(n) / static_cast<double>(probs.size());
}

std::vector<Segment> EnergySegments(std::span<const double> y, int sr) {
  if (y.empty() || sr <= 0) return {};
  // Below 50 Hz the division gives 0, hence the minimum of one sample.
  const size_t win = std::max<size_t>(1, static_cast<size_t>(sr) * 20 / 1000);
  const size_t windows = y.size() / win;
  if (windows == 0) return {};
  std::vector<double> rms(windows);
  double peak = 0;
  for (size_t w = 0; w < windows; ++w) {
    double sum = 0;
    for (size_t i = w * win; i < (w + 1) * win; ++i) sum += y[i] * y[i];
    rms[w] = std::sqrt(sum / static_cast<double>(win));
    peak = std::max(peak, rms[w]);
  }
  // Without this floor the relative threshold would find speech in near silence.
  if (!(peak >= 1e-6)) return {};
  const double threshold = 0.08 * peak;
  // Times come from sample positions because win is truncated: at 11025 Hz it is 220 samples, so
  // window 50 starts at 0.9977 s.
  auto seconds = [&](size_t w) { return static_cast<double>(w * win) / sr; };
  std::vector<Segment> raw;
  long open = -1;
  for (size_t w = 0; w < windows; ++w) {
    if (rms[w] > threshold) {
      if (open < 0) open = static_cast<long>(w);
    } else if (open >= 0) {
      raw.push_back({seconds(open), seconds(w)});
      open = -1;
    }
  }
  if (open >= 0) raw.push_back({seconds(open), seconds(windows)});
  std::vector<Segment> merged;
  for (const Segment& s : raw) mergeInto(merged, s, 0.3);
  return merged;
}

}  // namespace tv
