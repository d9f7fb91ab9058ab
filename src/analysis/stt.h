// SenseVoice speech recognition: the front end of stt_frontend.h, CMVN vectors from the model
// file's metadata, one network run and greedy CTC decoding with tokens.txt.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "analysis/stt_frontend.h"
#include "audio/wav.h"
#include "core/error.h"
#include "neural/onnx_model.h"

namespace tv {

struct STTEngine {
  ONNXModel model;
  std::vector<std::string> tokens;
  std::set<std::string> specials;
  std::vector<float> negMean;  // 560 values added to each feature vector
  std::vector<float> invStd;   // 560 values multiplying each feature vector
  int sr = kSTTSampleRate;

  // Samples at rate sr (resampled to 16 kHz when needed), a language code and a text
  // normalisation code, to text.
  Result<std::string> Transcribe(std::span<const double> samples, int rate, int language,
                                 int textNorm);
  // The mono mix of a WAV file with text normalisation code 14.
  Result<std::string> TranscribeFile(const std::string& path, int language);
  // The same for audio already read.
  Result<std::string> TranscribeWav(const WavData& wav, int language);
  void Close();
};

// $TOLVARINE_STT, models/sensevoice, models/sensevoice-onnx: the first holding tokens.txt and
// an .onnx file; "" when none.
std::string FindSTTModel();

// An empty dir means FindSTTModel().
Result<STTEngine> LoadSTT(std::string dir);

// The normalised LFR features [T', 560] the network is fed, flattened frame-major.
Result<std::vector<float>> sttFeatures(std::span<const double> y16, std::span<const float> negMean,
                                       std::span<const float> invStd, size_t& frames);

}  // namespace tv
