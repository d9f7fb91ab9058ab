// RMVPE pitch extraction: a 128-band HTK log-mel spectrogram of 16 kHz audio (10 ms hop) goes
// through the network in one run, padded to a multiple of 32 frames; each frame's 360-bin
// salience (20 cents apart from 31.7 Hz) is decoded to Hz around its peak. 0 = unvoiced.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "neural/onnx_model.h"

namespace tv {

inline constexpr int kRMVPEBins = 360;
inline constexpr int kRMVPEMelBands = 128;
inline constexpr float kRMVPEVoicedSalience = 0.03f;

struct RMVPEEngine {
  ONNXModel model;

  // Mono samples at sr to one F0 value per 10 ms frame.
  Result<std::vector<float>> ExtractF0(std::span<const double> y, int sr);
  void Close();
};

Result<RMVPEEngine> LoadRMVPE(const std::string& path);

// Frame count padded up to a multiple of 32.
size_t rmvpePaddedFrames(size_t frames);

// The network input [128, P] band-major from mel rows [N][128]; frames N … P−1 mirror the
// track without repeating its last frame.
std::vector<float> rmvpeInput(const std::vector<std::vector<double>>& mel, size_t padded);

// Salience [P, 360] to Hz for the first frames rows.
std::vector<float> decodeRMVPE(std::span<const float> hidden, size_t frames);

}  // namespace tv
