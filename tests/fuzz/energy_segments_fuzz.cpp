// EnergySegments on any audio (the bytes as signed 16-bit samples) at a rate from the first
// bytes: segments are ordered, non-empty and inside the audio; the probability segmenter gets
// the same bytes as window probabilities.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "analysis/segments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int sr = 1 + (data[0] | (data[1] << 8));  // 1 … 65536 Hz
  std::vector<double> y;
  for (size_t i = 2; i + 1 < size; i += 2) {
    y.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)) / 32768.0);
  }
  const double seconds = static_cast<double>(y.size()) / sr;
  double lastEnd = -1;
  for (const tv::Segment& s : tv::EnergySegments(y, sr)) {
    if (!(s.Start < s.End) || s.Start < lastEnd || s.End > seconds + 1e-9) std::abort();
    lastEnd = s.End;
  }
  std::vector<double> probs(data, data + size);
  for (double& p : probs) p /= 255.0;
  lastEnd = -1;
  for (const tv::Segment& s : tv::SegmentsFromProbs(probs, 0.5, 0.25, 0.08)) {
    if (s.Dur() < 0.08 || s.Start < lastEnd) std::abort();
    lastEnd = s.End;
  }
  return 0;
}
