// The bank renderer through the built-in vocoder (no external tool installed): the rendered
// WAV follows each note's pitch curve, so vibrato and the glide between notes show in its F0
// track, and a repeated render comes from the cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "bank/bank_fixture.h"
#include "bank/voicebank.h"
#include "core/model.h"
#include "render/bank_render.h"
#include "render/world_bridge.h"
#include "render/world_engine.h"
#include "support/audio_measure.h"
#include "world/harvest.h"

namespace tv {
namespace {

Note note(int64_t pitch, double beat, double length) {
  Note n;
  n.Pitch = pitch;
  n.Beat = beat;
  n.Length = length;
  n.Lyric = "a";
  return n;
}

double cents(double hz, double ref_hz) { return 1200 * std::log2(hz / ref_hz); }

TEST(BuiltInEngineRender, VibratoAndGlidesShowInTheSungPitch) {
  unsetenv("TOLVARINE_WORLD");
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  FindWorldTool();
  ASSERT_TRUE(WorldReady());
  ASSERT_EQ(WorldToolPath(), "");
  ClearWorldCache();
  test::WriteBank(dir.path() / "bank", "a.wav=a,0,0,0,0,0\n", {"a.wav"}, 262);
  auto vb = LoadVoicebank((dir.path() / "bank").string());
  ASSERT_TRUE(vb) << vb.error().text();

  Project p = NewProject();
  p.Notes = {note(60, 0, 4), note(67, 4, 2)};  // 2 s of C4, then G4 without a rest
  std::vector<double> x = test::LeftChannel(SynthesizeWithBank(p, **vb));
  auto f0 = world::Harvest(x, 44100);
  const double c4 = 440 * std::pow(2.0, -9 / 12.0);

  // Vibrato on the long note: the pitch swings around C4 by tens of cents, several times.
  double lo = 1e9, hi = -1e9;
  int crossings = 0;
  double previous = 0;
  for (double t = 0.8; t < 1.8; t += 0.005) {
    double f = f0[static_cast<std::size_t>(t / 0.005)];
    ASSERT_GT(f, 0) << "unvoiced at " << t;
    double c = cents(f, c4);
    lo = std::min(lo, c);
    hi = std::max(hi, c);
    if (previous != 0 && (c > 0) != (previous > 0)) ++crossings;
    previous = c;
  }
  EXPECT_GT(hi - lo, 30) << "no vibrato in the sung pitch";
  EXPECT_LT(std::abs((hi + lo) / 2), 50) << "not centred on the note";
  EXPECT_GE(crossings, 6);

  // The glide into G4 passes through the pitches in between.
  int between = 0;
  for (double t = 1.8; t < 2.3; t += 0.005) {
    double f = f0[static_cast<std::size_t>(t / 0.005)];
    if (f <= 0) continue;
    double c = cents(f, c4);
    if (c > 150 && c < 550) ++between;
  }
  EXPECT_GE(between, 3) << "no glide between the notes";
  double g4 = cents(f0[static_cast<std::size_t>(2.6 / 0.005)], c4);
  EXPECT_NEAR(g4, 700, 60);

  // Again: both notes come from the cache, and the sample was analysed once.
  auto again = test::LeftChannel(SynthesizeWithBank(p, **vb));
  EXPECT_EQ(again, x);
  EXPECT_EQ(WorldCacheStats().hits, 2u);
  EXPECT_EQ(WorldAnalysisCacheStats().misses, 1u);
}

}  // namespace
}  // namespace tv
