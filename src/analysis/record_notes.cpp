/*
 * Turns a mono recording into notes: it refuses takes that are too short or too quiet, finds the
 * span that holds sound, cuts long silence at the ends, runs the pitch network on the rest and
 * segments the F0 track. Trimming moves the time origin, so note beats are shifted back by the
 * removed lead at the end, while F0 stays relative to the trimmed take. A failure is returned in
 * Err.
 */
#include "analysis/record_notes.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "analysis/f0_notes.h"
#include "analysis/model_paths.h"
#include "analysis/rmvpe.h"
#include "analysis/vad.h"
#include "audio/wav.h"
#include "core/log.h"

namespace tv {

std::string FindRMVPE() {
  const std::string inModels = (std::filesystem::path(analysisModelDir()) / "rmvpe.onnx").string();
  for (const std::string& p :
       {inModels, std::string("models/rmvpe.onnx"), std::string("models/rmvpe/rmvpe.onnx"),
        std::string("resamplers/rmvpe.onnx")}) {
    if (isModelFile(p)) return p;
  }
  return "";
}

namespace {

// Speech span of the take in seconds from VAD and energy; both −1 when nothing was found.
struct Span {
  double firstStart = -1;
  double lastEnd = -1;
};

Span speechSpan(std::span<const double> rec, int sr) {
  Span span;
  if (std::string path = FindVAD(); !path.empty()) {
    if (auto vad = LoadVAD(path)) {
      const std::vector<double> y16 = ResampleTo(rec, sr, 16000);
      if (vad->Prob(y16)) {
        const std::vector<Segment> segs = vad->Segments(16000, 0.5, 0.25, 0.08);
        if (!segs.empty()) span = {segs.front().Start, segs.back().End};
      }
      vad->Close();
    }
  }
  // The energy detector can only widen the VAD span: VAD 1.0 to 2.0 s with energy 0.8 to 1.9 s
  // gives 0.8 to 2.0 s. The −1 start is tested first, since min would otherwise keep it.
  const std::vector<Segment> energy = EnergySegments(rec, sr);
  if (!energy.empty()) {
    span.firstStart = span.firstStart < 0 ? energy.front().Start
                                          : std::min(span.firstStart, energy.front().Start);
    span.lastEnd = std::max(span.lastEnd, energy.back().End);
  }
  return span;
}

}  // namespace

RecordedNotes RecordToNotes(std::span<const double> rec, int sr, const std::string& rmvpePath,
                            double tempo) {
  RecordedNotes out;
  if (sr <= 0 || rec.size() < static_cast<size_t>(sr / 10)) {
    out.Err = Error("录音太短（不足 0.1 秒）");
    return out;
  }
  double peak = 0;
  for (double v : rec) peak = std::max(peak, std::fabs(v));
  if (!(peak >= 0.01)) {
    out.Err = Error(fmt::format("几乎没有声音（峰值 {:.3f}）", peak));
    return out;
  }

  const Span span = speechSpan(rec, sr);
  const double takeSec = static_cast<double>(rec.size()) / sr;
  std::span<const double> take = rec;
  double lead = 0;
  if (span.firstStart > 0 || (span.lastEnd > 0 && span.lastEnd < takeSec)) {
    // Keeps 0.15 s around the sound. In a 4 s take at 44100 Hz with sound from 1.0 to 2.0 s,
    // margin is 6615, a is 37485 and c is 94815, so 2.7 s is removed.
    const long margin = static_cast<long>(sr) * 15 / 100;
    const long len = static_cast<long>(rec.size());
    const long a = std::max(0L, static_cast<long>(std::floor(span.firstStart * sr)) - margin);
    const long c = std::min(len, static_cast<long>(std::floor(span.lastEnd * sr)) + margin);
    const double removedSec = static_cast<double>(len - (c - a)) / sr;
    if (a < c && removedSec > 0.3) {
      Log("裁掉首尾静音 {:.2f}s（起点 {:.2f}s，保留 {:.2f}s）", removedSec,
          static_cast<double>(a) / sr, static_cast<double>(c - a) / sr);
      take = rec.subspan(a, c - a);
      lead = static_cast<double>(a) / sr;
    }
  }

  auto rmvpe = LoadRMVPE(rmvpePath);
  if (!rmvpe) {
    out.Err = rmvpe.error();
    return out;
  }
  auto f0 = rmvpe->ExtractF0(take, sr);
  rmvpe->Close();
  if (!f0) {
    out.Err = f0.error();
    return out;
  }
  out.F0 = std::move(*f0);
  out.Notes = F0ToNotes(out.F0, 10, tempo);
  if (lead > 0 && !out.Notes.empty()) {
    // Seconds become beats through the beat length: at tempo 120 a beat lasts 0.5 s, so a lead of
    // 0.85 s adds 1.7 beats.
    for (Note& n : out.Notes) n.Beat += lead / (60.0 / tempo);
  }
  if (out.Notes.empty()) out.Err = Error("没检测到音符");
  return out;
}

}  // namespace tv
