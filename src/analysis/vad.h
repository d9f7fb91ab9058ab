// Silero VAD: speech probability per 32 ms window of 16 kHz audio, the network's recurrent
// state carried from window to window, and the segments derived from the probabilities.
#pragma once

#include <string>
#include <vector>

#include "analysis/segments.h"
#include "core/error.h"
#include "neural/onnx_model.h"

namespace tv {

inline constexpr size_t kVADWindowSamples = 512;
inline constexpr size_t kVADStateValues = 128;  // [2, 1, 64]

struct VADEngine {
  ONNXModel model;
  std::vector<float> h = std::vector<float>(kVADStateValues, 0.0f);
  std::vector<float> c = std::vector<float>(kVADStateValues, 0.0f);
  int sr = 16000;
  std::vector<double> probs;

  // One probability per window of y (16 kHz mono); also kept in probs.
  Result<std::vector<double>> Prob(std::span<const double> y);
  // Segments of the last Prob call (sr does not enter the computation).
  std::vector<Segment> Segments(int sr, double threshold, double minSilence,
                                double minSpeech) const;
  double SpeechRatio(double threshold) const;
  void Reset();
  void Close();
};

// $TOLVARINE_VAD, models/silero_vad.onnx, models/vad/silero_vad.onnx, then vad/silero_vad.onnx
// in the model folder; "" when none exists.
std::string FindVAD();

// An empty path means FindVAD().
Result<VADEngine> LoadVAD(std::string path);

}  // namespace tv
