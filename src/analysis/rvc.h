// RVC voice conversion: HuBERT content features (one 768-value row per 20 ms of 16 kHz audio,
// doubled to the 10 ms F0 grid), pitch from RMVPE or one global estimate, seeded noise, and
// the voice generator. The output rate is learnt from the first conversion.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/rmvpe.h"
#include "core/error.h"
#include "neural/onnx_model.h"

namespace tv {

inline constexpr int kHubertWidth = 768;
inline constexpr int kRVCNoiseRows = 192;
inline constexpr uint64_t kRVCNoiseSeed = 12345;

struct RVCEngine {
  ONNXModel hubert;
  ONNXModel model;
  std::optional<RMVPEEngine> rmvpe;  // none when rmvpe.onnx is missing or fails to load
  int sr = 0;

  // Mono y at rate sr_in, transposed by whole semitones, to mono samples at SampleRate().
  Result<std::vector<double>> Convert(std::span<const double> y, int srIn, int transpose);
  int SampleRate() const { return sr; }
  // HuBERT rows [T][768] of 16 kHz samples.
  Result<std::vector<std::vector<float>>> features(std::span<const double> y16);
  void Close();
};

// $TOLVARINE_RVC, the model folder's "rvc", models/rvc: the first holding a HuBERT file.
std::string FindRVCDir();

// An empty dir means FindRVCDir().
Result<RVCEngine> LoadRVC(std::string dir);

// Coarse pitch 1 … 255 on the mel scale between 50 and 1100 Hz; 1 below 1 Hz.
int f0ToCoarse(double f0);

std::vector<double> resampleMono(std::span<const double> x, int from, int to);

// The output rate for a generator that made samples for frames 10 ms frames: a standard rate
// within 5 %, else the measured rate rounded to a multiple of 100.
int rvcOutputRate(size_t samples, size_t frames);

}  // namespace tv
