/*
 * Renders a note in two stages: a costly preparation that depends on the sample alone, and a
 * synthesis that depends on pitch, length and curve. The raw-sample overload chains both, while
 * the other starts from a stored NoteSource, so one preparation can serve many notes. Both check
 * the request before doing any work.
 */
#include "world/note_render.h"

#include <algorithm>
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
  // Infinity and NaN are refused, and the Nyquist frequency itself is still accepted: at 44100 Hz
  // a target may reach 22050 Hz.
  if (!std::isfinite(target_hz) || target_hz <= 0 || target_hz > fs / 2.0) {
    return Error("目标音高无效");
  }
  if (!std::isfinite(target_sec) || target_sec <= 0 || target_sec > kMaxNoteSec) {
    return Error("目标时长无效");
  }
  return Ok();
}

NoteSource PrepareNoteSource(std::span<const double> x, int fs, bool fast) {
  AnalysisOptions options;
  options.fast = fast;
  Analysis a = Analyze(x, fs, options);
  NoteSource source;
  source.reference_hz = MedianF0(a.f0);
  // The filters are built from the sample's measured F0, not from the flattened track stored in
  // source.f0.
  source.filters = MakeSynthesisFilters(a.f0, a.sp, a.ap, fs);
  // The slow contour (drift, scoops) is replaced by the note's curve; only jitter is kept.
  source.f0 = FineJitterF0(a.f0, source.reference_hz);
  return source;
}

Result<std::vector<double>> RenderNote(const NoteSource& source, double target_hz,
                                       double target_sec, std::span<const CurvePoint> curve,
                                       std::size_t used_samples) {
  if (auto st = CheckNoteRequest(source.filters.fs, target_hz, target_sec); !st) return st.error();
  if (source.filters.Frames() == 0 || used_samples == 0) return Error("音频为空");
  // SIZE_MAX stands for the whole sample. Otherwise the count is capped at the track's length,
  // because first(frames) must not reach past its end.
  const std::size_t frames =
      used_samples == SIZE_MAX
          ? source.f0.size()
          : std::min(source.f0.size(), FrameCount(used_samples, source.filters.fs));
  // The map holds an F0 value and a source position per output frame. The pitch curve then
  // rewrites the F0 in place, so it has to run between stretching and synthesis.
  TimeMap map = StretchTimeMap(std::span(source.f0).first(frames), target_sec);
  ApplyPitchCurve(map.f0, source.filters.fs, source.filters.fft_size, target_hz, curve,
                  source.reference_hz);
  return SynthesizeFromFilters(map.f0, map.source_frame, source.filters);
}

Result<std::vector<double>> RenderNote(std::span<const double> x, int fs, double target_hz,
                                       double target_sec, std::span<const CurvePoint> curve,
                                       bool fast) {
  // Checked here as well as in the other overload, so that a bad rate never reaches the analysis.
  if (auto st = CheckNoteRequest(fs, target_hz, target_sec); !st) return st.error();
  if (x.empty()) return Error("音频为空");
  return RenderNote(PrepareNoteSource(x, fs, fast), target_hz, target_sec, curve);
}

}  // namespace tv::world
