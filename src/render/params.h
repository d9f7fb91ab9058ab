// The voice parameters every engine bends a note's pitch with (vibrato, glide, release fall
// and the synthetic-layer amount), their slider table, and the per-time pitch offset of a note.
// curParams is read by render threads while the editor's loop thread moves the sliders, so each
// field is stored as its own atomic; readers take a snapshot per call.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "world/curve_point.h"

namespace tv {

struct VoiceParams {
  double VibStart = 0.15;   // seconds from the note's start before vibrato begins
  double VibDur = 0.3;      // seconds over which vibrato fades in
  double VibDepth = 0.38;   // vibrato peak amplitude, semitones
  double VibFreq = 5.4;     // vibrato rate, Hz
  double PorRTime = 0.085;  // seconds of the glide from the previous note
  double PorRDepth = 0.18;  // semitones on top of the glide; depth of the attack scoop
  double PorLTime = 0.13;   // seconds before the note's end over which the release falls
  double PorLDepth = 0.16;  // semitones of the release fall
  double SynthMix = 0;      // 0…1, synthetic harmonic layer under bank notes

  // Sets the field named by key; an unknown key changes nothing.
  void Set(std::string_view key, double v);
  // The field named by key; 0 for an unknown key.
  double Get(std::string_view key) const;
};

inline constexpr size_t kVoiceParamCount = 9;

// The keys in field order (vib_start … synth_mix).
extern const std::array<std::string_view, kVoiceParamCount> kVoiceParamKeys;

// One slider row of the inspector.
struct ParamMeta {
  std::string Key;
  std::string Label;
  double Min = 0;
  double Max = 0;
  double Step = 0;
  std::string Unit;
  int Group = 0;

  // Slider position p in [0, 1] to a value, rounded to Step when Step > 0.
  double ValueAt(double p) const;
  // The slider's text, "%.2f%s" with the unit.
  std::string Format(double v) const;
};

extern const std::array<ParamMeta, kVoiceParamCount> VoiceParamMeta;

// The process-wide current parameters. Every field is one atomic 64-bit value.
class SharedVoiceParams {
 public:
  SharedVoiceParams();
  VoiceParams Snapshot() const;
  void Store(const VoiceParams& p);
  void Set(std::string_view key, double v);
  double Get(std::string_view key) const;

 private:
  std::array<std::atomic<double>, kVoiceParamCount> fields_;
};

SharedVoiceParams& curParams();

// Applies TOLVARINE_<KEY> environment overrides (parsable numbers only, not range-limited).
// Start-up calls it once, after the static tables are built.
void ApplyVoiceParamEnv();

// "%.4f,…" of the nine current values in field order (part of the mix cache key).
std::string ParamsHash();

double smoothstep(double x);
double clamp01(double x);
double midiToHz(double m);

// The hand-drawn bend at t seconds from the note's start, semitones.
double interpPit(const std::vector<PitPoint>& pts, double t);

// Pitch offset in semitones of note at t seconds from its start, for a note lasting dur
// seconds; prev is the preceding note of the track or null; phase decorrelates vibrato and
// drift between notes (callers pass 1.7 × the note's index).
double pitchOffset(const Note& note, const Note* prev, double t, double dur, double phase);

// The pitch curve over a rendered sample that starts preSec before the note and lasts durSec
// in all, one point every 5 ms and a last point at durSec; empty when the curve is flat.
std::vector<CurvePoint> buildPitchCurvePre(const Note& note, const Note* prev, double durSec,
                                           double phase, double preSec);

// The curve's value at t seconds, linearly interpolated; 0 for an empty curve.
double curveAtTime(const std::vector<CurvePoint>& curve, double t);

}  // namespace tv
