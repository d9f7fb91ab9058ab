// HTDemucs source separation of a 44100 Hz stereo song into drums, bass, other and vocals,
// one network run per overlapping window (see demucs_chunks.h).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "analysis/demucs_chunks.h"
#include "audio/wav.h"
#include "core/error.h"
#include "core/work_progress.h"
#include "neural/onnx_model.h"

namespace tv {

struct Stems {
  int SampleRate = kDemucsSampleRate;
  std::map<std::string, std::vector<float>> Data;  // stem name → interleaved stereo
};

struct DemucsEngine {
  ONNXModel model;

  // mix is interleaved stereo at sr, which must be 44100. Each window the network runs on
  // is counted on *progress when given.
  Result<Stems> Separate(std::span<const float> mix, int sr, WorkProgress* progress = nullptr);
  void Close();
};

// $TOLVARINE_DEMUCS, then htdemucs_fp16weights.onnx and htdemucs.onnx in the model folder's
// "demucs", then models/demucs/htdemucs_fp16weights.onnx; "" when none exists.
std::string FindDemucs();

// An empty path means FindDemucs().
Result<DemucsEngine> LoadDemucs(std::string path);

// Left and right resampled separately (an odd trailing value is dropped) and interleaved again.
std::vector<double> ResampleInterleaved(std::span<const double> x, int from, int to);

// A file's audio as Separate takes it: interleaved stereo floats at 44100 Hz, a one-channel
// file in both channels; a resampling is logged.
std::vector<float> DemucsMix(const WavData& wav);

}  // namespace tv
