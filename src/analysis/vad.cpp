/*
 * Finds and loads the voice activity model and runs it over 16 kHz audio window by window. Prob
 * starts from a zero state, feeds the state returned by one window into the next, and stores the
 * finished list in probs. Segments and SpeechRatio read that stored list, so a successful Prob
 * call has to come first.
 */
#include "analysis/vad.h"

#include <algorithm>

#include "analysis/model_paths.h"

namespace tv {

std::string FindVAD() {
  // The model folder's vad/ is where the toolbox downloads the model to.
  const std::string downloaded = analysisModelDir() + "/vad/silero_vad.onnx";
  // The first candidate that passes isModelFile wins, so an unusable TOLVARINE_VAD falls through
  // to the other paths instead of failing.
  for (const std::string& p : {envValue("TOLVARINE_VAD"), std::string("models/silero_vad.onnx"),
                               std::string("models/vad/silero_vad.onnx"), downloaded}) {
    if (isModelFile(p)) return p;
  }
  return "";
}

Result<VADEngine> LoadVAD(std::string path) {
  if (path.empty()) path = FindVAD();
  if (path.empty())
    return Error("找不到 silero_vad.onnx（放到 models/ 下，或用 TOLVARINE_VAD 指定）");
  // Prob passes its tensors by position, so its input and output arrays must keep the order of
  // these names.
  auto model = LoadONNX("silero-vad", path, {"input", "sr", "h", "c"}, {"output", "hn", "cn"});
  if (!model) return model.error();
  VADEngine engine;
  engine.model = std::move(*model);
  return engine;
}

void VADEngine::Reset() {
  std::fill(h.begin(), h.end(), 0.0f);
  std::fill(c.begin(), c.end(), 0.0f);
}

void VADEngine::Close() { model.Close(); }

Result<std::vector<double>> VADEngine::Prob(std::span<const double> y) {
  if (!model.loaded()) return Error("VAD 未加载");
  if (y.empty()) return Error("音频为空");
  Reset();
  h.resize(kVADStateValues);
  c.resize(kVADStateValues);
  // Rounds up so that a partial tail gets its own window: 513 samples give (513 + 511) / 512 = 2.
  const size_t windows = (y.size() + kVADWindowSamples - 1) / kVADWindowSamples;
  std::vector<double> out;
  out.reserve(windows);
  std::vector<float> window(kVADWindowSamples);
  for (size_t w = 0; w < windows; ++w) {
    const size_t begin = w * kVADWindowSamples;
    const size_t n = std::min(kVADWindowSamples, y.size() - begin);
    // Clears the previous window's samples, so that a short last window is padded with silence.
    std::fill(window.begin(), window.end(), 0.0f);
    for (size_t i = 0; i < n; ++i) window[i] = static_cast<float>(y[begin + i]);
    Tensor inputs[] = {
        Tensor::ViewFloats({1, static_cast<int64_t>(kVADWindowSamples)}, window),
        Tensor::Int64s({}, {sr}),
        Tensor::ViewFloats({2, 1, 64}, h),
        Tensor::ViewFloats({2, 1, 64}, c),
    };
    Tensor outputs[3];
    if (Status s = model.Run(inputs, outputs); !s) return Error::Wrap("VAD 推理失败: ", s.error());
    std::span<const float> p = outputs[0].floats();
    out.push_back(p.empty() ? 0.0 : static_cast<double>(p[0]));
    // The next state is copied only after the run that read the old one has finished.
    std::span<const float> hn = outputs[1].floats(), cn = outputs[2].floats();
    std::copy_n(hn.begin(), std::min(hn.size(), h.size()), h.begin());
    std::copy_n(cn.begin(), std::min(cn.size(), c.size()), c.begin());
  }
  // Reached only when every window ran; after a failed run probs still holds the previous result.
  probs = out;
  return out;
}

std::vector<Segment> VADEngine::Segments(int, double threshold, double minSilence,
                                         double minSpeech) const {
  return SegmentsFromProbs(probs, threshold, minSilence, minSpeech);
}

double VADEngine::SpeechRatio(double threshold) const { return SpeechRatioOf(probs, threshold); }

}  // namespace tv
