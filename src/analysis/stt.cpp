/*
 * Loads a SenseVoice model folder and turns audio into text with it. LoadSTT gathers the network,
 * the two CMVN vectors from its metadata and the vocabulary, and closes the model again if a later
 * step fails. Transcribe then resamples, has sttFeatures build normalised features, runs the
 * network once and hands the scores to ctcGreedyDecode. The file and WAV entry points end in that
 * same call.
 */
#include "analysis/stt.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "analysis/model_paths.h"
#include "audio/wav.h"
#include "core/file_io.h"
#include "core/text.h"
#include "neural/onnx_meta.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// Entries of dir whose lower-cased name ends in ".onnx", in name order.
std::vector<fs::path> onnxEntries(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable directory from throwing; the scan stops and
  // returns what it has found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (HasSuffix(ToLowerAscii(it->path().filename().string()), ".onnx")) {
      found.push_back(it->path());
    }
  }
  // Directory iteration has no defined order, and LoadSTT takes the first entry, so sorting keeps
  // its choice stable.
  std::sort(found.begin(), found.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return found;
}

}  // namespace

std::string FindSTTModel() {
  // A folder named by the variable but lacking either file is passed over, and the search goes on
  // to the defaults.
  for (const std::string& dir : {envValue("TOLVARINE_STT"), std::string("models/sensevoice"),
                                 std::string("models/sensevoice-onnx")}) {
    if (dir.empty()) continue;
    if (isModelFile((fs::path(dir) / "tokens.txt").string()) && !onnxEntries(dir).empty()) {
      return dir;
    }
  }
  return "";
}

Result<STTEngine> LoadSTT(std::string dir) {
  if (dir.empty()) dir = FindSTTModel();
  if (dir.empty()) return Error("找不到 SenseVoice 模型");
  const std::vector<fs::path> models = onnxEntries(dir);
  if (models.empty()) return Error("目录里没有 onnx");
  // Transcribe fills its inputs array in this same order, so the two lists must change together.
  auto model = LoadONNX("sensevoice", models.front().string(),
                        {"x", "x_length", "language", "text_norm"}, {"logits"});
  if (!model) return model.error();
  STTEngine engine;
  engine.model = std::move(*model);
  const auto meta = readONNXMeta(models.front().string());
  auto metaValue = [&](const char* key) {
    auto it = meta.find(key);
    return it == meta.end() ? std::string() : it->second;
  };
  engine.negMean = parseCMVN(metaValue("neg_mean"));
  engine.invStd = parseCMVN(metaValue("inv_stddev"));
  // parseCMVN stops quietly at a bad piece, so damaged metadata shows up here as a short vector.
  // Without this check sttFeatures would fill the gap with mean 0 and scale 1 and give wrong
  // features with no error.
  if (engine.negMean.size() != kLFRWidth || engine.invStd.size() != kLFRWidth) {
    engine.Close();
    return Error(fmt::format("CMVN 参数异常: neg_mean={} inv_stddev={}（期望 560）",
                             engine.negMean.size(), engine.invStd.size()));
  }
  auto text = ReadFileBytes((fs::path(dir) / "tokens.txt").string(), kTableFileLimit);
  if (!text) {
    engine.Close();
    return Error::Wrap("读 tokens.txt 失败: ", text.error());
  }
  Vocabulary vocab = parseTokens(*text);
  engine.tokens = std::move(vocab.tokens);
  engine.specials = std::move(vocab.specials);
  return engine;
}

void STTEngine::Close() { model.Close(); }

// One second of audio, 16000 samples, makes 98 filterbank frames, then 17 stacked ones, so x holds
// 17 × 560 = 9520 floats. frames is written on success alone.
Result<std::vector<float>> sttFeatures(std::span<const double> y16, std::span<const float> negMean,
                                       std::span<const float> invStd, size_t& frames) {
  const auto lfr = applyLFR(kaldiFbank(y16), kLFRWindow, kLFRShift);
  if (lfr.empty()) return Error("LFR 后没有帧");
  std::vector<float> x;
  x.reserve(lfr.size() * kLFRWidth);
  for (const std::vector<float>& frame : lfr) {
    if (frame.size() != static_cast<size_t>(kLFRWidth)) {
      return Error(fmt::format("LFR 维度异常: {}", frame.size()));
    }
    for (size_t j = 0; j < frame.size(); ++j) {
      const float mean = j < negMean.size() ? negMean[j] : 0.0f;
      const float scale = j < invStd.size() ? invStd[j] : 1.0f;
      // The mean is stored negated, hence the addition: a value of 5 with negMean -3 and invStd
      // 0.5 becomes 1.
      x.push_back((frame[j] + mean) * scale);
    }
  }
  frames = lfr.size();
  return x;
}

Result<std::string> STTEngine::Transcribe(std::span<const double> samples, int rate, int language,
                                          int textNorm) {
  if (!model.loaded()) return Error("STT 未加载");
  std::vector<double> y16 = ResampleTo(samples, rate, kSTTSampleRate);
  // 1600 samples are 0.1 s, enough for 8 filterbank frames and 2 stacked frames.
  if (y16.size() < 1600) return Error("音频太短");
  size_t frames = 0;
  auto x = sttFeatures(y16, negMean, invStd, frames);
  if (!x) return x.error();
  const auto t = static_cast<int64_t>(frames);
  Tensor inputs[] = {
      Tensor::Floats({1, t, kLFRWidth}, std::move(*x)),
      Tensor::Int32s({1}, {static_cast<int32_t>(t)}),
      Tensor::Int32s({1}, {language}),
      Tensor::Int32s({1}, {textNorm}),
  };
  Tensor outputs[1];
  if (Status s = model.Run(inputs, outputs); !s) {
    return Error::Wrap("SenseVoice 推理失败: ", s.error());
  }
  const Tensor& logits = outputs[0];
  // Type, emptiness and rank are checked before the buffer is read as floats and the shape is
  // indexed.
  if (logits.type() != TensorType::Float) return Error("输出类型不对");
  if (logits.size() == 0) return Error("输出为空");
  const std::vector<int64_t>& shape = logits.shape();
  if (shape.size() != 3) return Error("输出维度异常: " + shapeText(shape));
  // A negative dimension would become a huge size_t in the cast, so it is raised to 0 first, which
  // decodes to an empty string.
  return ctcGreedyDecode(logits.floats(), static_cast<size_t>(std::max<int64_t>(shape[1], 0)),
                         static_cast<size_t>(std::max<int64_t>(shape[2], 0)), tokens, specials);
}

Result<std::string> STTEngine::TranscribeFile(const std::string& path, int language) {
  auto wav = ReadWAV(path);
  if (!wav) return wav.error();
  return TranscribeWav(*wav, language);
}

Result<std::string> STTEngine::TranscribeWav(const WavData& wav, int language) {
  return Transcribe(wav.Mono, static_cast<int>(wav.SampleRate), language, 14);
}

}  // namespace tv
