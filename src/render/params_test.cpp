#include "render/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "core/settings.h"

namespace tv {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

Note makeNote(int64_t pitch, double beat, double length, std::vector<PitPoint> pit = {}) {
  Note n;
  n.Pitch = pitch;
  n.Beat = beat;
  n.Length = length;
  n.Lyric = "a";
  n.Pit = std::move(pit);
  return n;
}

// Puts back what a test changes in the process (the shared voice parameters, the assist
// setting, the override variables), so the tests pass in any order in one process.
class ProcessStateGuard {
 public:
  ~ProcessStateGuard() {
    curParams().Store(params_);
    AppSettings().UseAIAssist = assist_;
    for (const char* name : {"TOLVARINE_VIB_DEPTH", "TOLVARINE_POR_RDEPTH", "TOLVARINE_VIB_FREQ",
                             "TOLVARINE_SYNTH_MIX"}) {
      unsetenv(name);
    }
  }

 private:
  VoiceParams params_ = curParams().Snapshot();
  bool assist_ = AppSettings().UseAIAssist;
};

double drift(double t, double phase) {
  return 0.09 * std::sin(kTwoPi * 0.63 * t + 2.1 * phase) +
         0.05 * std::sin(kTwoPi * 1.37 * t + 3.7 * phase);
}

TEST(VoiceParams, KeysMapToFieldsAndUnknownKeysChangeNothing) {
  VoiceParams p;
  const double values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (size_t i = 0; i < kVoiceParamCount; ++i) p.Set(kVoiceParamKeys[i], values[i]);
  EXPECT_EQ(p.VibStart, 1);
  EXPECT_EQ(p.VibDur, 2);
  EXPECT_EQ(p.VibDepth, 3);
  EXPECT_EQ(p.VibFreq, 4);
  EXPECT_EQ(p.PorRTime, 5);
  EXPECT_EQ(p.PorRDepth, 6);
  EXPECT_EQ(p.PorLTime, 7);
  EXPECT_EQ(p.PorLDepth, 8);
  EXPECT_EQ(p.SynthMix, 9);
  VoiceParams before = p;
  p.Set("vibrato", 42);
  p.Set("VIB_START", 42);
  EXPECT_EQ(p.VibStart, before.VibStart);
  EXPECT_EQ(p.Get("synth_mix"), 9);
  EXPECT_EQ(p.Get("nothing"), 0);
  for (size_t i = 0; i < kVoiceParamCount; ++i)
    EXPECT_EQ(VoiceParamMeta[i].Key, kVoiceParamKeys[i]);
}

TEST(VoiceParams, SliderRoundsToStepAndFormatsWithUnit) {
  const ParamMeta& rdepth = VoiceParamMeta[5];  // −2…2, step 0.01, 半音
  EXPECT_DOUBLE_EQ(rdepth.ValueAt(0), -2);
  EXPECT_DOUBLE_EQ(rdepth.ValueAt(1), 2);
  EXPECT_NEAR(rdepth.ValueAt(0.50123), 0.0, 1e-12);
  EXPECT_NEAR(rdepth.ValueAt(0.7), 0.8, 1e-12);
  const ParamMeta& rtime = VoiceParamMeta[4];  // 0…0.5, step 0.005
  EXPECT_NEAR(rtime.ValueAt(0.171), 0.085, 1e-12);
  EXPECT_EQ(rdepth.Format(0.8), "0.80半音");
  EXPECT_EQ(VoiceParamMeta[8].Format(0.25), "0.25");
  EXPECT_EQ(VoiceParamMeta[3].Format(5.4), "5.40Hz");
}

TEST(VoiceParams, ParamsHashListsTheCurrentValues) {
  ProcessStateGuard guard;
  EXPECT_EQ(ParamsHash(), "0.1500,0.3000,0.3800,5.4000,0.0850,0.1800,0.1300,0.1600,0.0000");
  curParams().Set("synth_mix", 0.5);
  EXPECT_EQ(ParamsHash(), "0.1500,0.3000,0.3800,5.4000,0.0850,0.1800,0.1300,0.1600,0.5000");
}

TEST(VoiceParams, EnvironmentOverridesApplyParsableValuesOnly) {
  ProcessStateGuard guard;
  setenv("TOLVARINE_VIB_DEPTH", "abc", 1);
  setenv("TOLVARINE_POR_RDEPTH", "-5", 1);  // beyond the slider's range, still applied
  setenv("TOLVARINE_VIB_FREQ", "+7.5", 1);
  setenv("TOLVARINE_SYNTH_MIX", "", 1);
  ApplyVoiceParamEnv();
  VoiceParams p = curParams().Snapshot();
  EXPECT_EQ(p.VibDepth, 0.38);
  EXPECT_EQ(p.PorRDepth, -5);
  EXPECT_EQ(p.VibFreq, 7.5);
  EXPECT_EQ(p.SynthMix, 0);
}

TEST(PitchCurve, InterpPitFollowsThePoints) {
  std::vector<PitPoint> pts = {{0.1, 1}, {0.3, -1}, {0.3, 2}, {0.5, 0}};
  struct Case {
    double t, want;
  } cases[] = {{0, 1}, {0.1, 1}, {0.2, 0}, {0.3, -1}, {0.4, 1}, {0.5, 0}, {9, 0}};
  for (const Case& c : cases) EXPECT_NEAR(interpPit(pts, c.t), c.want, 1e-9) << c.t;
  EXPECT_EQ(interpPit({}, 0.2), 0);
  // Two points at (nearly) the same time: the later one holds from there.
  EXPECT_EQ(interpPit({{0, 0}, {0.2, 3}, {0.2000001, 5}}, 0.2000001), 5);
}

TEST(PitchCurve, PitchPointsOverrideEveryParameter) {
  ProcessStateGuard guard;
  Note n = makeNote(60, 0, 2, {{0.2, 1}});
  Note prev = makeNote(72, -1, 1);
  curParams().Set("vib_depth", 2);
  for (double t : {0.0, 0.05, 0.3, 0.99}) EXPECT_EQ(pitchOffset(n, &prev, t, 1, 3.4), 1);
}

TEST(PitchCurve, AutomaticExpressionWithDefaults) {
  Note prev = makeNote(62, 0, 1);
  Note n = makeNote(60, 1, 2);  // 1 s at 120 BPM, touching prev
  const double phase = 1.7;
  // At the start: glide (62 − 60 + 0.18) plus the scoop 0.18, plus the drift.
  EXPECT_NEAR(pitchOffset(n, &prev, 0, 1, phase), 2.36 + drift(0, phase), 1e-12);
  // The glide is over by 0.085 s and the scoop by 0.06 s; vibrato has not started.
  EXPECT_NEAR(pitchOffset(n, &prev, 0.085, 1, phase), drift(0.085, phase), 1e-12);
  EXPECT_NEAR(pitchOffset(n, &prev, 0.15, 1, phase), drift(0.15, phase), 1e-12);
  // Full vibrato depth from 0.45 s.
  const double t = 0.5;
  EXPECT_NEAR(pitchOffset(n, &prev, t, 1, phase),
              0.38 * std::sin(kTwoPi * 5.4 * t + phase) + drift(t, phase), 1e-12);
  // After a rest of a whole beat the glide is skipped but the scoop stays.
  Note later = makeNote(60, 2, 2);
  EXPECT_NEAR(pitchOffset(later, &prev, 0, 1, phase), 0.18 + drift(0, phase), 1e-12);
  // An overlap counts as touching.
  Note overlapping = makeNote(60, 0.5, 2);
  EXPECT_NEAR(pitchOffset(overlapping, &prev, 0, 1, phase), 2.36 + drift(0, phase), 1e-12);
}

TEST(PitchCurve, ShortNotesVibrateLessAndFallAtTheRelease) {
  ProcessStateGuard guard;
  Note n = makeNote(60, 0, 0.4);  // 0.2 s
  const double dur = 0.2, phase = 0;
  // Mid-note: vibrato at 0.2/0.45 of its ramped depth, before the release window.
  double t = 0.06;
  curParams().Set("vib_start", 0);
  curParams().Set("vib_dur", 0.01);
  double vib = 0.38 * (0.2 / 0.45) * std::sin(kTwoPi * 5.4 * t);
  EXPECT_NEAR(pitchOffset(n, nullptr, t, dur, phase), vib + drift(t, phase), 1e-12);
  // 50 ms before the end: vibrato halved by the fade-out, release fall (1 − 0.05/0.13) × 0.16.
  t = 0.15;
  vib = 0.38 * (0.2 / 0.45) * 0.5 * std::sin(kTwoPi * 5.4 * t);
  double fall = (1 - 0.05 / 0.13) * 0.16;
  EXPECT_NEAR(pitchOffset(n, nullptr, t, dur, phase), vib + drift(t, phase) - fall, 1e-9);
}

TEST(PitchCurve, NonPositiveVibratoRateFallsBackTo5_4Hz) {
  ProcessStateGuard guard;
  Note n = makeNote(60, 0, 4);
  const double t = 0.7;
  for (double freq : {0.0, -3.0}) {
    curParams().Set("vib_freq", freq);
    EXPECT_NEAR(pitchOffset(n, nullptr, t, 2, 0), 0.38 * std::sin(kTwoPi * 5.4 * t) + drift(t, 0),
                1e-12);
  }
}

TEST(PitchCurve, AssistOffMeansFlatUnlessDrawn) {
  ProcessStateGuard guard;
  AppSettings().UseAIAssist = false;
  Note prev = makeNote(62, 0, 1);
  Note n = makeNote(60, 1, 2);
  for (double t : {0.0, 0.03, 0.5, 0.95}) EXPECT_EQ(pitchOffset(n, &prev, t, 1, 1.7), 0);
  EXPECT_TRUE(buildPitchCurvePre(n, &prev, 0.5, 1.7, 0.1).empty());
  Note drawn = makeNote(60, 1, 2, {{0, 0.5}});
  EXPECT_EQ(pitchOffset(drawn, &prev, 0.5, 1, 1.7), 0.5);
}

TEST(PitchCurve, CurveHoldsTheStartDuringThePreutterance) {
  Note n = makeNote(60, 0, 1);
  auto curve = buildPitchCurvePre(n, nullptr, 0.5, 0, 0.1);
  ASSERT_EQ(curve.size(), 101u);
  for (size_t i = 0; i < curve.size(); ++i)
    EXPECT_NEAR(curve[i].T, std::min(i * 0.005, 0.5), 1e-12);
  EXPECT_EQ(curve.back().T, 0.5);
  const double start = pitchOffset(n, nullptr, 0, 0.4, 0);
  for (size_t i = 0; i <= 20; ++i) EXPECT_EQ(curve[i].Semi, start) << i;
  EXPECT_NE(curve[21].Semi, start);
  EXPECT_EQ(curve[100].Semi, pitchOffset(n, nullptr, 0.4, 0.4, 0));
  EXPECT_TRUE(buildPitchCurvePre(n, nullptr, 0, 0, 0).empty());
  // A preutterance as long as the whole sample: the note's own length is the whole span.
  auto whole = buildPitchCurvePre(n, nullptr, 0.2, 0, 0.3);
  ASSERT_EQ(whole.size(), 41u);
  EXPECT_EQ(whole.back().Semi, pitchOffset(n, nullptr, 0, 0.2, 0));
}

TEST(PitchCurve, CurveAtTimeInterpolates) {
  std::vector<CurvePoint> c = {{0, 0}, {0.005, 1}, {0.01, 3}, {0.015, 3}, {0.02, -1}};
  struct Case {
    double t, want;
  } cases[] = {{-1, 0},    {0, 0},      {0.0025, 0.5}, {0.0075, 2},
               {0.012, 3}, {0.0175, 1}, {0.02, -1},    {5, -1}};
  for (const Case& k : cases) EXPECT_NEAR(curveAtTime(c, k.t), k.want, 1e-9) << k.t;
  EXPECT_EQ(curveAtTime({}, 0.3), 0);
  // Uneven spacing: the guess is walked to the right span.
  std::vector<CurvePoint> uneven = {{0, 0}, {0.001, 1}, {0.5, 2}, {0.501, 10}};
  EXPECT_NEAR(curveAtTime(uneven, 0.2505), 1.5, 1e-9);
  EXPECT_NEAR(curveAtTime(uneven, 0.5005), 6, 1e-9);
  // A zero-length span gives its right-hand value.
  std::vector<CurvePoint> jump = {{0, 0}, {0.1, 1}, {0.1, 4}, {0.2, 4}};
  EXPECT_NEAR(curveAtTime(jump, 0.1), 4, 1e-9);
  EXPECT_NEAR(curveAtTime(jump, 0.05), 0.5, 1e-9);
}

}  // namespace
}  // namespace tv
