/*
 * Converts a recording to another voice. Convert brings the audio to 16 kHz, extracts content
 * features, doubles each row, builds a coarse and a continuous pitch track and seeded noise for
 * the same number of frames, and hands them all to the generator. LoadRVC must succeed first: it
 * requires the feature and voice networks, while the pitch engine is optional. SampleRate() reads
 * 0 until a conversion has succeeded, because Convert derives the rate from the first output.
 */
#include "analysis/rvc.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "analysis/model_paths.h"
#include "analysis/record_notes.h"
#include "audio/f0.h"
#include "audio/wav.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// In order of preference: LoadRVC turns to the second name only when the first is not in the
// folder.
constexpr const char* kHubertFiles[] = {"vec-768-layer-12.onnx", "hubert_base_layer12_32000.onnx"};

}  // namespace

std::string FindRVCDir() {
  for (const std::string& dir :
       {envValue("TOLVARINE_RVC"), (fs::path(analysisModelDir()) / "rvc").string(),
        std::string("models/rvc")}) {
    if (dir.empty()) continue;
    for (const char* file : kHubertFiles) {
      if (isModelFile((fs::path(dir) / file).string())) return dir;
    }
  }
  return "";
}

Result<RVCEngine> LoadRVC(std::string dir) {
  // A folder named by the caller is used as it stands; the search does not step in when its files
  // are missing.
  if (dir.empty()) dir = FindRVCDir();
  if (dir.empty()) return Error("找不到 RVC 模型目录（工具箱里可以下载）");
  std::string hubertName = kHubertFiles[0];
  if (!isModelFile((fs::path(dir) / hubertName).string())) {
    hubertName = kHubertFiles[1];
    if (!isModelFile((fs::path(dir) / hubertName).string()))
      return Error("缺少 HuBERT 特征提取模型");
  }
  std::string voice = (fs::path(dir) / "voice.onnx").string();
  if (!isModelFile(voice)) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (it->path().extension() == ".onnx" && name != hubertName && name != "rmvpe.onnx") {
        names.push_back(name);
      }
    }
    // Directory iteration has no specified order, so sorting makes the choice repeatable: of
    // b.onnx and a.onnx, a.onnx is taken.
    std::sort(names.begin(), names.end());
    voice = names.empty() ? "" : (fs::path(dir) / names.front()).string();
  }
  if (voice.empty()) return Error("缺少 RVC 音色模型");

  RVCEngine engine;
  auto hubert = LoadONNX("hubert", (fs::path(dir) / hubertName).string(), {"source"}, {"embed"});
  if (!hubert) return hubert.error();
  engine.hubert = std::move(*hubert);
  auto model =
      LoadONNX("rvc", voice, {"phone", "phone_lengths", "pitch", "pitchf", "ds", "rnd"}, {"audio"});
  if (!model) {
    // The early return drops engine, so the feature network opened above is closed first.
    engine.hubert.Close();
    return model.error();
  }
  engine.model = std::move(*model);
  if (std::string rmvpePath = FindRMVPE(); !rmvpePath.empty()) {
    if (auto rmvpe = LoadRMVPE(rmvpePath)) engine.rmvpe = std::move(*rmvpe);
  }
  return engine;
}

void RVCEngine::Close() {
  hubert.Close();
  model.Close();
  if (rmvpe) rmvpe->Close();
  rmvpe.reset();
}

int f0ToCoarse(double f0) {
  // Unvoiced frames (0 Hz) land on 1, and the negated test sends NaN there as well.
  if (!(f0 >= 1)) return 1;
  const double m = 1127.0 * std::log(1.0 + f0 / 700.0);
  const double lo = 1127.0 * std::log(1.0 + 50.0 / 700.0);
  const double hi = 1127.0 * std::log(1.0 + 1100.0 / 700.0);
  // Linear in mel, with 50 Hz at 1 and 1100 Hz at 255. For 220 Hz, m is about 308.0, lo 77.8 and
  // hi 1064.4, so v is about 60.3 and the result is 60.
  const double v = (m - lo) * 254.0 / (hi - lo) + 1.0;
  if (v < 1) return 1;
  if (v > 255) return 255;
  return static_cast<int>(std::round(v));
}

std::vector<double> resampleMono(std::span<const double> x, int from, int to) {
  if (from == to) return {x.begin(), x.end()};
  // The ratio is source over target, that is, input samples per output sample: 44100 to 16000
  // gives 2.75625.
  return Resample(x, static_cast<double>(from) / to);
}

int rvcOutputRate(size_t samples, size_t frames) {
  // Frames last 10 ms, hence the factor 100; frames must not be zero, which Convert checks
  // beforehand. For example, 40320 samples from 100 frames measure 40320 Hz and snap to 40000. The
  // 5 % bands overlap and the first match wins, so 46000 gives 44100, while 36000 matches none and
  // is returned as it is.
  const double rate = static_cast<double>(samples) / static_cast<double>(frames) * 100.0;
  for (int standard : {32000, 40000, 44100, 48000}) {
    if (std::fabs(rate - standard) / standard < 0.05) return standard;
  }
  return static_cast<int>(std::round(rate / 100.0)) * 100;
}

Result<std::vector<std::vector<float>>> RVCEngine::features(std::span<const double> y16) {
  const auto length = static_cast<int64_t>(y16.size());
  Tensor inputs[] = {Tensor::Floats({1, 1, length}, std::vector<float>(y16.begin(), y16.end()))};
  Tensor outputs[1];
  if (Status s = hubert.Run(inputs, outputs); !s)
    return Error::Wrap("HuBERT 推理失败: ", s.error());
  const Tensor& embed = outputs[0];
  if (embed.type() != TensorType::Float) return Error("HuBERT 输出类型不对");
  const std::vector<int64_t>& shape = embed.shape();
  // Only [1, T, 768] is accepted. T = 0 passes here, and Convert then reports the empty feature
  // set.
  if (shape.size() != 3 || shape[0] != 1 || shape[2] != kHubertWidth || shape[1] < 0) {
    return Error("HuBERT 输出形状异常: " + shapeText(shape));
  }
  std::span<const float> data = embed.floats();
  const size_t rows = std::min<size_t>(shape[1], data.size() / kHubertWidth);
  std::vector<std::vector<float>> out(rows);
  for (size_t t = 0; t < rows; ++t) {
    out[t].assign(data.begin() + t * kHubertWidth, data.begin() + (t + 1) * kHubertWidth);
  }
  return out;
}

Result<std::vector<double>> RVCEngine::Convert(std::span<const double> y, int srIn, int transpose) {
  if (!model.loaded() || !hubert.loaded()) return Error("RVC 未加载");
  if (srIn <= 0 || y.size() < static_cast<size_t>(srIn / 10)) return Error("音频太短");
  const std::vector<double> y16 = resampleMono(y, srIn, 16000);
  auto rows = features(y16);
  if (!rows) return rows.error();
  // This count sizes all the per-frame inputs below: 50 rows make 100 frames, so phone holds 76800
  // values.
  const size_t frames = 2 * rows->size();
  if (frames == 0) return Error("特征为空");
  const auto F = static_cast<int64_t>(frames);

  std::vector<float> phone;
  phone.reserve(frames * kHubertWidth);
  for (const std::vector<float>& row : *rows) {
    phone.insert(phone.end(), row.begin(), row.end());
    phone.insert(phone.end(), row.begin(), row.end());
  }

  // Twelve semitones up give a factor of 2, twelve down 0.5. As a factor it leaves unvoiced zeros
  // at zero.
  const double shift = transpose != 0 ? std::pow(2.0, transpose / 12.0) : 1.0;
  std::vector<double> f0(frames, 0.0);
  if (rmvpe) {
    if (auto track = rmvpe->ExtractF0(y16, 16000); track && !track->empty()) {
      for (size_t i = 0; i < frames; ++i) {
        // The pitch track and the doubled features can differ in length: a longer track is cut
        // off, and a shorter one repeats its last value.
        f0[i] = (*track)[std::min(i, track->size() - 1)] * shift;
      }
    }
  } else {
    std::fill(f0.begin(), f0.end(), EstimateF0(y16, 16000) * shift);
  }
  std::vector<int64_t> pitch(frames);
  std::vector<float> pitchf(frames);
  for (size_t i = 0; i < frames; ++i) {
    pitch[i] = f0ToCoarse(f0[i]);
    pitchf[i] = static_cast<float>(f0[i]);
  }

  // The same seed at every call: the same input always converts to the same output.
  std::mt19937_64 rng(kRVCNoiseSeed);
  // The standard does not fix this distribution's algorithm, so the seed reproduces the noise only
  // with the same standard library.
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<float> rnd(frames * kRVCNoiseRows);
  for (float& v : rnd) v = static_cast<float>(normal(rng));

  // The tensors stand in the order of the input names given in LoadRVC, so the two lists must
  // change together. The vectors passed with std::move must not be read afterwards.
  Tensor inputs[] = {
      Tensor::Floats({1, F, kHubertWidth}, std::move(phone)),
      Tensor::Int64s({1}, {F}),
      Tensor::Int64s({1, F}, std::move(pitch)),
      Tensor::Floats({1, F}, std::move(pitchf)),
      Tensor::Int64s({1}, {0}),
      Tensor::Floats({1, kRVCNoiseRows, F}, std::move(rnd)),
  };
  Tensor outputs[1];
  if (Status s = model.Run(inputs, outputs); !s) return Error::Wrap("RVC 推理失败: ", s.error());
  if (outputs[0].type() != TensorType::Float) return Error("RVC 输出类型不对");
  std::span<const float> audio = outputs[0].floats();
  std::vector<double> out(audio.begin(), audio.end());
  if (sr == 0) sr = rvcOutputRate(out.size(), frames);
  return out;
}

}  // namespace tv
