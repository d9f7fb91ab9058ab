/*
 * Turns the nine voice parameters and a note's timing into a pitch bend in semitones. One shared
 * set of atomics holds the current parameters, and pitchOffset copies them once per call, so a
 * slider moved during a render takes effect from the next point computed. buildPitchCurvePre
 * samples pitchOffset every 5 ms into a curve, and curveAtTime reads that curve back between its
 * points. String keys are resolved to an index that the key list, the member table and the atomics
 * share.
 */
#include "render/params.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "core/settings.h"

namespace tv {

namespace {

// Entry i must be the field named by kVoiceParamKeys[i]. Get, Set, Snapshot and Store all rely on
// that match, so a new parameter goes at the same position in both tables.
constexpr std::array<double VoiceParams::*, kVoiceParamCount> kFields = {
    &VoiceParams::VibStart, &VoiceParams::VibDur,    &VoiceParams::VibDepth,
    &VoiceParams::VibFreq,  &VoiceParams::PorRTime,  &VoiceParams::PorRDepth,
    &VoiceParams::PorLTime, &VoiceParams::PorLDepth, &VoiceParams::SynthMix,
};

int keyIndex(std::string_view key) {
  for (size_t i = 0; i < kVoiceParamKeys.size(); ++i) {
    if (kVoiceParamKeys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// A decimal number as the environment overrides accept it (a leading plus is allowed).
bool parseNumber(std::string_view s, double& out) {
  if (s.empty()) return false;
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  // std::from_chars rejects a leading plus, so it is stepped over here: "+7.5" gives 7.5.
  if (*begin == '+') ++begin;
  auto [stop, ec] = std::from_chars(begin, end, out);
  // The whole text must be consumed, so "5Hz" is refused rather than read as 5.
  return ec == std::errc() && stop == end;
}

// Automatic expression is on unless the settings turn it off.
bool aiAssistOn() { return AppSettings().UseAIAssist; }

}  // namespace

const std::array<std::string_view, kVoiceParamCount> kVoiceParamKeys = {
    "vib_start",  "vib_dur",   "vib_depth",  "vib_freq",  "por_rtime",
    "por_rdepth", "por_ltime", "por_ldepth", "synth_mix",
};

const std::array<ParamMeta, kVoiceParamCount> VoiceParamMeta = {{
    {"vib_start", "开始时间", 0, 1, 0.01, "s", 0},
    {"vib_dur", "持续时间", 0, 1, 0.01, "s", 0},
    {"vib_depth", "深度", 0, 2, 0.01, "半音", 0},
    {"vib_freq", "频率", 0, 12, 0.1, "Hz", 0},
    {"por_rtime", "右时长", 0, 0.5, 0.005, "s", 1},
    {"por_rdepth", "右深度", -2, 2, 0.01, "半音", 1},
    {"por_ltime", "左时长", 0, 0.5, 0.005, "s", 1},
    {"por_ldepth", "左深度", -2, 2, 0.01, "半音", 1},
    {"synth_mix", "合成音", 0, 1, 0.01, "", 2},
}};

void VoiceParams::Set(std::string_view key, double v) {
  int i = keyIndex(key);
  if (i >= 0) this->*kFields[i] = v;
}

double VoiceParams::Get(std::string_view key) const {
  int i = keyIndex(key);
  return i >= 0 ? this->*kFields[i] : 0;
}

double ParamMeta::ValueAt(double p) const {
  double v = Min + (Max - Min) * p;
  // With por_rtime, p = 0.171 gives 0.0855, which is 17.1 steps of 0.005; rounding to 17 yields
  // 0.085.
  if (Step > 0) v = std::round(v / Step) * Step;
  return v;
}

std::string ParamMeta::Format(double v) const { return fmt::format("{:.2f}{}", v, Unit); }

SharedVoiceParams::SharedVoiceParams() { Store(VoiceParams{}); }

VoiceParams SharedVoiceParams::Snapshot() const {
  VoiceParams p;
  for (size_t i = 0; i < kVoiceParamCount; ++i) {
    // Relaxed order keeps each value whole but does not tie the fields together: a snapshot taken
    // during a Store can mix old and new values.
    p.*kFields[i] = fields_[i].load(std::memory_order_relaxed);
  }
  return p;
}

void SharedVoiceParams::Store(const VoiceParams& p) {
  for (size_t i = 0; i < kVoiceParamCount; ++i) {
    fields_[i].store(p.*kFields[i], std::memory_order_relaxed);
  }
}

void SharedVoiceParams::Set(std::string_view key, double v) {
  int i = keyIndex(key);
  if (i >= 0) fields_[i].store(v, std::memory_order_relaxed);
}

double SharedVoiceParams::Get(std::string_view key) const {
  int i = keyIndex(key);
  return i >= 0 ? fields_[i].load(std::memory_order_relaxed) : 0;
}

SharedVoiceParams& curParams() {
  // Built on the first call, which C++ makes thread-safe, with the defaults stored by the
  // constructor.
  static SharedVoiceParams params;
  return params;
}

void ApplyVoiceParamEnv() {
  for (std::string_view key : kVoiceParamKeys) {
    std::string name = "TOLVARINE_";
    // Only a to z are raised and the underscore passes through, so vib_depth is read from
    // TOLVARINE_VIB_DEPTH.
    for (char c : key) name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const char* value = std::getenv(name.c_str());
    double v = 0;
    if (value && parseNumber(value, v)) curParams().Set(key, v);
  }
}

std::string ParamsHash() {
  VoiceParams p = curParams().Snapshot();
  std::string out;
  for (size_t i = 0; i < kVoiceParamCount; ++i) {
    if (i > 0) out += ',';
    out += fmt::format("{:.4f}", p.*kFields[i]);
  }
  return out;
}

double smoothstep(double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // The slope is zero at both ends, so fades built on this start and stop without a kink.
  return x * x * (3 - 2 * x);
}

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

double midiToHz(double m) { return 440.0 * std::pow(2.0, (m - 69) / 12); }

// Points must be in time order. Before the first and after the last, the nearest end value holds.
double interpPit(const std::vector<PitPoint>& pts, double t) {
  if (pts.empty()) return 0;
  if (t <= pts.front().T) return pts.front().Off;
  for (size_t i = 1; i < pts.size(); ++i) {
    if (t <= pts[i].T) {
      double span = pts[i].T - pts[i - 1].T;
      // Two points at nearly the same time form a jump; returning the later value avoids dividing
      // by a span near zero.
      if (span < 1e-6) return pts[i].Off;
      double f = (t - pts[i - 1].T) / span;
      return pts[i - 1].Off + (pts[i].Off - pts[i - 1].Off) * f;
    }
  }
  return pts.back().Off;
}

double pitchOffset(const Note& note, const Note* prev, double t, double dur, double phase) {
  // Drawn points replace all automatic expression and are checked first, so they work with the
  // assist setting off.
  if (!note.Pit.empty()) return interpPit(note.Pit, t);
  if (!aiAssistOn()) return 0;
  const VoiceParams P = curParams().Snapshot();
  constexpr double kTwoPi = 2 * std::numbers::pi;
  double f = P.VibFreq > 0 ? P.VibFreq : 5.4;
  double off = 0;
  // Glide in from the previous note when the two (nearly) touch.
  if (prev && P.PorRTime > 0 && note.Beat - prev->End() < 0.75 && t < P.PorRTime) {
    // The bend starts at the previous pitch and fades to zero: from 62 to 60 with depth 0.18 it is
    // 2.18 semitones at t = 0.
    off = (1 - smoothstep(t / P.PorRTime)) *
          (static_cast<double>(prev->Pitch - note.Pitch) + P.PorRDepth);
  }
  if (t < 0.06) off += (1 - smoothstep(t / 0.06)) * P.PorRDepth;  // attack scoop
  if (P.VibDepth > 0 && t > P.VibStart) {
    // The floor of 0.01 s keeps a zero fade-in time from dividing by zero.
    double ramp = smoothstep((t - P.VibStart) / std::max(P.VibDur, 0.01));
    double depth = ramp * P.VibDepth * clamp01(dur / 0.45);  // short notes vibrate less
    double remain = dur - t;
    // Vibrato shrinks linearly to nothing over the last 0.1 s: with 0.05 s left, half the depth
    // remains.
    if (remain < 0.1) depth *= remain / 0.1;
    off += depth * std::sin(kTwoPi * f * t + phase);
  }
  // A slow drift keeps held notes from sounding machine-flat.
  off += 0.09 * std::sin(kTwoPi * 0.63 * t + 2.1 * phase) +
         0.05 * std::sin(kTwoPi * 1.37 * t + 3.7 * phase);
  double remain = dur - t;
  if (P.PorLTime > 0 && P.PorLDepth != 0 && remain < P.PorLTime) {
    // The fall grows linearly to the full PorLDepth at the note's end. With the defaults and 0.05
    // s left it is (1 - 0.05 / 0.13) * 0.16, about 0.098 semitones.
    off -= (1 - remain / P.PorLTime) * P.PorLDepth;
  }
  return off;
}

std::vector<CurvePoint> buildPitchCurvePre(const Note& note, const Note* prev, double durSec,
                                           double phase, double preSec) {
  std::vector<CurvePoint> curve;
  // Written as a negation so that NaN is refused along with zero and negative lengths.
  if (!(durSec > 0)) return curve;
  const int count = static_cast<int>(durSec / 0.005) + 2;
  double musical = durSec - preSec;
  // When the lead-in covers the whole sample, the full length stands in, so pitchOffset still gets
  // a positive duration.
  if (musical <= 0) musical = durSec;
  curve.reserve(count);
  bool bent = false;
  for (int i = 0; i < count; ++i) {
    double T = std::min(i * 0.005, durSec);
    // The lead-in holds the note's starting pitch: with preSec 0.1, the points from 0 to 0.1 s are
    // all evaluated at t = 0.
    double tt = std::clamp(T - preSec, 0.0, musical);
    double semi = pitchOffset(note, prev, tt, musical, phase);
    if (std::abs(semi) > 1e-4) bent = true;
    curve.push_back({T, semi});
    if (T >= durSec) break;
  }
  // An empty curve reads as 0 in curveAtTime, so dropping one that never exceeds 0.0001 semitones
  // loses nothing audible.
  if (!bent) curve.clear();
  return curve;
}

double curveAtTime(const std::vector<CurvePoint>& curve, double t) {
  if (curve.empty()) return 0;
  if (t <= curve.front().T) return curve.front().Semi;
  if (t >= curve.back().T) return curve.back().Semi;
  // A one-point curve has already returned above, so at least two points remain and curve[1]
  // exists.
  const int n = static_cast<int>(curve.size());
  double step = curve[1].T - curve[0].T;
  if (step <= 1e-6) step = 0.005;
  // Points are evenly spaced in practice, so guess the span and walk to the right one.
  double guess = std::clamp(t / step, 0.0, static_cast<double>(n - 2));
  // For times 0, 0.001, 0.5, 0.501 and t = 0.2505, the guess is capped at 2 and walks back to span
  // 1.
  int k = static_cast<int>(guess);
  while (k > 0 && curve[k].T > t) --k;
  while (k < n - 2 && curve[k + 1].T < t) ++k;
  const CurvePoint& a = curve[k];
  const CurvePoint& b = curve[k + 1];
  double span = b.T - a.T;
  if (span <= 1e-9) return b.Semi;
  return a.Semi + (b.Semi - a.Semi) * (t - a.T) / span;
}

}  // namespace tv
