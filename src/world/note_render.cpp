#include "world/note_render.h"

#include <cmath>

#include "world/modify.h"

namespace tv::world {

namespace {

// Limits that keep a bad request from allocating without bound.
constexpr int kMinSampleRate = 4000;
constexpr int kMaxSampleRate = 384000;
constexpr double kMaxNoteSec = 600;

}  // namespace

Status CheckNoteRequest(int fs, double target_hz, double target_sec) {
  if (fs < kMinSampleRate || fs > kMaxSampleRate) return Error("不支持的采样率");
  if (!std::isfinite(target_hz) || target_hz <= 0 || target_hz > fs / 2.0) {
    return Error("目标音高无效");
  }
  if (!std::isfinite(target_sec) || target_sec <= 0 || target_sec > kMaxNoteSec) {
    return Error("目标时长无效");
  }
  return Ok();
}

Result<std::vector<double>> RenderNote(const Analysis& analysis, double target_hz,
                                       double target_sec, std::span<const CurvePoint> curve) {
  if (auto st = CheckNoteRequest(analysis.fs, target_hz, target_sec); !st) return st.error();
  if (analysis.Frames() == 0) return Error("音频为空");
  return Synthesize(ShiftStretch(analysis, target_hz, target_sec, curve));
}

Result<std::vector<double>> RenderNote(std::span<const double> x, int fs, double target_hz,
                                       double target_sec, std::span<const CurvePoint> curve,
                                       bool fast) {
  if (auto st = CheckNoteRequest(fs, target_hz, target_sec); !st) return st.error();
  if (x.empty()) return Error("音频为空");
  AnalysisOptions options;
  options.fast = fast;
  return RenderNote(Analyze(x, fs, options), target_hz, target_sec, curve);
}

}  // namespace tv::world
