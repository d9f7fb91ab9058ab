/*
 * Separates a song into named stems by running an ONNX network over overlapping windows. DemucsMix
 * brings a decoded file to the rate and layout the network needs, LoadDemucs supplies the engine,
 * and Separate drives one DemucsAccumulator through fill, run and add for each window before the
 * sums are normalised. An error in one window abandons the whole separation, so a caller gets
 * complete stems or an error. User-facing errors are returned in Chinese.
 */
#include "analysis/demucs.h"

#include <fmt/format.h>

#include <filesystem>

#include "analysis/model_paths.h"
#include "audio/wav.h"
#include "core/log.h"
#include "core/text.h"

namespace tv {

namespace fs = std::filesystem;

std::string FindDemucs() {
  const fs::path dir = fs::path(analysisModelDir()) / "demucs";
  for (const std::string& p :
       {envValue("TOLVARINE_DEMUCS"), (dir / "htdemucs_fp16weights.onnx").string(),
        (dir / "htdemucs.onnx").string(), std::string("models/demucs/htdemucs_fp16weights.onnx")}) {
    if (isModelFile(p)) return p;
  }
  return "";
}

Result<DemucsEngine> LoadDemucs(std::string path) {
  // Only an empty path triggers the lookup. A path given by the caller goes straight to LoadONNX,
  // so a wrong one is reported by the loader and not as "not found".
  if (path.empty()) path = FindDemucs();
  if (path.empty()) return Error("找不到 htdemucs onnx（工具箱里可以下载）");
  auto model = LoadONNX("htdemucs", path, {"mix"}, {"stems"});
  if (!model) return model.error();
  DemucsEngine engine;
  engine.model = std::move(*model);
  return engine;
}

// After this, Separate returns the "not loaded" error, because it asks the model first.
void DemucsEngine::Close() { model.Close(); }

Result<Stems> DemucsEngine::Separate(std::span<const float> mix, int sr,
                                    WorkProgress* progress) {
  if (!model.loaded()) return Error("Demucs 未加载");
  if (sr != kDemucsSampleRate) {
    return Error(fmt::format("Demucs 要求 {} Hz，当前 {} Hz（先重采样）", kDemucsSampleRate, sr));
  }
  if (mix.size() < 2) return Error("音频太短");
  // An odd trailing value is dropped here: 201 floats are 100 frames.
  const size_t frames = mix.size() / 2;
  DemucsAccumulator acc(frames);
  // One input buffer for every chunk; the network sees it through a view.
  std::vector<float> input(2 * kDemucsWindowFrames);
  const auto W = static_cast<int64_t>(kDemucsWindowFrames);
  startProgress(progress, demucsChunkCount(frames));
  for (size_t c = 0; c < demucsChunkCount(frames); ++c) {
    // The same buffer is refilled on every pass, so a chunk must be run and added before the next
    // one is filled.
    acc.fillInput(mix, c, input);
    Tensor inputs[] = {Tensor::ViewFloats({1, 2, W}, input)};
    Tensor outputs[1];
    if (Status s = model.Run(inputs, outputs); !s)
      return Error::Wrap("Demucs 推理失败: ", s.error());
    const Tensor& out = outputs[0];
    if (out.type() != TensorType::Float) return Error("输出类型不对");
    const std::vector<int64_t>& shape = out.shape();
    // The rank is tested first because the later terms index the shape. More than four stems are
    // accepted and the extras ignored. The size test covers the unchecked first dimension and
    // guarantees the 8 × 343980 = 2751840 floats that add() needs; with fewer it would return
    // without adding anything.
    if (shape.size() != 4 || shape[2] != 2 || shape[3] != W || shape[1] < 4 ||
        out.size() < 8 * kDemucsWindowFrames) {
      return Error("输出形状异常: " + shapeText(shape));
    }
    acc.add(c, out.floats());
    // Counted after the chunk has been added, so progress reaches the total only when every window
    // is done.
    advance(progress);
  }
  auto stems = std::move(acc).finish();
  Stems result;
  for (size_t s = 0; s < demucsStemNames.size(); ++s) {
    // The names are matched by index alone, so demucsStemNames must keep the order of the
    // network's stem axis. Moving avoids a second copy of each song-length buffer.
    result.Data[std::string(demucsStemNames[s])] = std::move(stems[s]);
  }
  return result;
}

std::vector<double> ResampleInterleaved(std::span<const double> x, int from, int to) {
  // Equal rates return the input untouched, odd trailing value included; every other path drops
  // that value.
  if (from == to) return {x.begin(), x.end()};
  const size_t frames = x.size() / 2;
  std::vector<double> left(frames), right(frames);
  for (size_t i = 0; i < frames; ++i) {
    left[i] = x[2 * i];
    right[i] = x[2 * i + 1];
  }
  // The ratio is input frames per output frame: 2 → 1 gives 2.0, so left {0, 1, 2, 3} becomes {0,
  // 2}. A source rate of 0 or less skips resampling and keeps the frames as they are.
  if (from > 0) {
    left = Resample(left, static_cast<double>(from) / to);
    right = Resample(right, static_cast<double>(from) / to);
  }
  std::vector<double> out(2 * std::min(left.size(), right.size()));
  for (size_t i = 0; i < out.size() / 2; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  return out;
}

std::vector<float> DemucsMix(const WavData& wav) {
  const int rate = static_cast<int>(wav.SampleRate);
  if (rate != kDemucsSampleRate) Log("重采样 {} → {} Hz", rate, kDemucsSampleRate);
  // At the model's rate the file's samples are converted without another double copy.
  if (!wav.Stereo.empty()) {
    if (rate == kDemucsSampleRate) return {wav.Stereo.begin(), wav.Stereo.end()};
    const std::vector<double> stereo = ResampleInterleaved(wav.Stereo, rate, kDemucsSampleRate);
    return {stereo.begin(), stereo.end()};
  }
  // The span points at the file's samples or at the resampled copy, which is declared out here so
  // that it outlives the branch that fills it.
  std::span<const double> mono = wav.Mono;
  std::vector<double> resampled;
  if (rate != kDemucsSampleRate) {
    resampled = ResampleTo(wav.Mono, rate, kDemucsSampleRate);
    mono = resampled;
  }
  std::vector<float> mix(2 * mono.size());
  for (size_t i = 0; i < mono.size(); ++i) mix[2 * i] = mix[2 * i + 1] = static_cast<float>(mono[i]);
  return mix;
}

}  // namespace tv
