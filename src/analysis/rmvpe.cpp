/*
 * Estimates pitch with a neural network: ExtractF0 resamples to 16 kHz, computes a log-mel
 * spectrogram, pads its frames, lays them out band by band, runs the model and decodes the
 * salience into one F0 value per unpadded frame. The engine holds the loaded model, so LoadRMVPE
 * comes first, and ExtractF0 returns an error once the model is closed.
 */
#include "analysis/rmvpe.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/wav.h"
#include "core/log.h"

namespace tv {

Result<RMVPEEngine> LoadRMVPE(const std::string& path) {
  auto model = LoadONNX("rmvpe", path, {"mel"}, {"hidden"});
  if (!model) return model.error();
  RMVPEEngine engine;
  engine.model = std::move(*model);
  return engine;
}

void RMVPEEngine::Close() { model.Close(); }

size_t rmvpePaddedFrames(size_t frames) {
  // Zero is handled apart because frames - 1 would wrap round in unsigned arithmetic.
  if (frames == 0) return 0;
  return ((frames - 1) / 32 + 1) * 32;
}

std::vector<float> rmvpeInput(const std::vector<std::vector<double>>& mel, size_t padded) {
  const size_t n = mel.size();
  std::vector<float> input(kRMVPEMelBands * padded, 0.0f);
  if (n == 0) return input;
  for (size_t i = 0; i < padded; ++i) {
    size_t src = i;
    if (i >= n) {
      // Signed because the mirror can run past the start: with n = 5, frame 5 reads 3 and frame 8
      // reads 0, while frame 9 gives −1 and is clamped to 0.
      const long mirrored = 2 * static_cast<long>(n) - static_cast<long>(i) - 2;
      src = static_cast<size_t>(std::clamp<long>(mirrored, 0, static_cast<long>(n) - 1));
    }
    const std::vector<double>& row = mel[src];
    for (size_t m = 0; m < kRMVPEMelBands && m < row.size(); ++m) {
      input[m * padded + i] = static_cast<float>(row[m]);
    }
  }
  return input;
}

std::vector<float> decodeRMVPE(std::span<const float> hidden, size_t frames) {
  frames = std::min(frames, hidden.size() / kRMVPEBins);
  std::vector<float> f0(frames, 0.0f);
  for (size_t t = 0; t < frames; ++t) {
    const float* s = hidden.data() + t * kRMVPEBins;
    const int d = static_cast<int>(std::max_element(s, s + kRMVPEBins) - s);
    // Negated so that a NaN peak also counts as unvoiced.
    if (!(s[d] >= kRMVPEVoicedSalience)) continue;
    double weight = 0, weighted = 0;
    // Averages cents, not Hz, over at most nine bins around the peak, weighted by salience.
    // Negative neighbours can pull the total weight to zero or below, and the frame then stays 0.
    for (int c = std::max(d - 4, 0); c <= std::min(d + 4, kRMVPEBins - 1); ++c) {
      weight += s[c];
      weighted += s[c] * (20.0 * c + 1997.379408437619);
    }
    if (weight > 0) f0[t] = static_cast<float>(10.0 * std::pow(2.0, weighted / weight / 1200.0));
  }
  return f0;
}

Result<std::vector<float>> RMVPEEngine::ExtractF0(std::span<const double> y, int sr) {
  if (!model.loaded()) return Error("RMVPE 未加载");
  if (y.size() < 1024) return Error("音频太短");
  const std::vector<double> y16 = ResampleTo(y, sr, 16000);
  const auto mel = LogMelSpec(y16, 16000, 1024, 160, kRMVPEMelBands, 30, 8000, true);
  const size_t n = mel.size();
  if (n == 0) return Error("梅尔谱为空");
  const size_t padded = rmvpePaddedFrames(n);
  const auto p = static_cast<int64_t>(padded);
  Tensor inputs[] = {Tensor::Floats({1, kRMVPEMelBands, p}, rmvpeInput(mel, padded))};
  Tensor outputs[] = {Tensor::Zeros(TensorType::Float, {1, p, kRMVPEBins})};
  if (Status s = model.Run(inputs, outputs); !s) return Error::Wrap("RMVPE 推理失败: ", s.error());
  std::vector<float> f0 = decodeRMVPE(outputs[0].floats(), n);
  const size_t voiced = std::count_if(f0.begin(), f0.end(), [](float v) { return v > 0; });
  Log("RMVPE: {} 帧，有声 {} 帧 ({:.0f}%)", n, voiced, 100.0 * voiced / n);
  return f0;
}

}  // namespace tv
