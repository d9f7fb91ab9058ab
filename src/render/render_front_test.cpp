#include "render/render_front.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "bank/active_bank.h"
#include "bank/bank_fixture.h"
#include "core/settings.h"
#include "render/formant.h"
#include "render/params.h"
#include "render/world_bridge.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

// Sanitizer shadow memory makes an hour of song too large.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

Project shortSong() {
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 0.5, "a"), MakeNote(64, 0.5, 0.5, "i")};
  return p;
}

class RenderFront : public ::testing::Test {
 protected:
  void SetUp() override {
    // No bank anywhere: the formant voice sings, which keeps these renders cheap.
    chdir_.emplace(dir_.path());
    SetActiveBank(nullptr);
    ClearMixCache();
  }
  test::TempDir dir_;
  std::optional<test::ScopedChdir> chdir_;
};

TEST_F(RenderFront, WithoutAnyBankTheFormantVoiceSings) {
  Project p = shortSong();
  std::vector<uint8_t> raw = synthesizeRaw(p, "female");
  // 0.5 s of notes plus 0.6 s of tail, 4 bytes per frame, peak-normalised.
  EXPECT_EQ(raw.size(), static_cast<size_t>(44100 * (p.Duration() + 0.6)) * 4);
  int16_t peak = 0;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    peak = std::max<int16_t>(peak, std::abs(static_cast<int16_t>(raw[i] | raw[i + 1] << 8)));
  }
  EXPECT_EQ(peak, static_cast<int16_t>(0.85 * 32767));
  // A project without notes packs 0.6 s of silence.
  Project empty = NewProject();
  std::vector<uint8_t> silence = synthesizeRaw(empty, "female");
  EXPECT_EQ(silence, std::vector<uint8_t>(26460 * 4, 0));
}

TEST_F(RenderFront, FastRenderOffNeitherCachesNorCounts) {
  AppSettings().FastRender = false;
  Project p = shortSong();
  RenderedAudio a = Synthesize(p, "female").value();
  RenderedAudio b = Synthesize(p, "female").value();
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->size(), b->size());
  MixCacheCounts c = MixCacheStats();
  EXPECT_EQ(c.hits, 0u);
  EXPECT_EQ(c.misses, 0u);
  EXPECT_EQ(c.entries, 0u);
  EXPECT_EQ(mixCacheLimit(), 1u);
}

TEST_F(RenderFront, SecondRenderOfAnUnchangedProjectIsAHit) {
  AppSettings().FastRender = true;
  Project p = shortSong();
  RenderedAudio first = Synthesize(p, "female").value();
  RenderedAudio second = Synthesize(p, "female").value();
  EXPECT_EQ(first.get(), second.get());  // the very bytes kept in the cache
  MixCacheCounts c = MixCacheStats();
  EXPECT_EQ(c.hits, 1u);
  EXPECT_EQ(c.misses, 1u);
  EXPECT_EQ(c.entries, 1u);
  // Full quality files under its own key; its miss is not counted, its hit is.
  RenderedAudio full = SynthesizeFull(p, "female").value();
  EXPECT_NE(full.get(), first.get());
  EXPECT_FALSE(qualityForced().load());
  c = MixCacheStats();
  EXPECT_EQ(c.misses, 1u);
  EXPECT_EQ(c.entries, 2u);
  EXPECT_EQ(SynthesizeFull(p, "female").value().get(), full.get());
  EXPECT_EQ(MixCacheStats().hits, 2u);
  ClearMixCache();
  c = MixCacheStats();
  EXPECT_EQ(c.hits + c.misses + c.entries, 0u);
}

TEST_F(RenderFront, PublishingADiffSingerPipelineDropsCachedMixes) {
  AppSettings().FastRender = true;
  Project p = shortSong();
  RenderedAudio before = Synthesize(p, "female").value();
  SetGlobalDSPipe([](const Project&, double) -> Result<std::vector<double>> {
    return std::vector<double>(100, 0.5);
  });
  MixCacheCounts c = MixCacheStats();
  EXPECT_EQ(c.entries, 0u);
  EXPECT_EQ(c.misses, 1u);
  EXPECT_NE(Synthesize(p, "female").value().get(), before.get());
  SetGlobalDSPipe(nullptr);
  EXPECT_EQ(MixCacheStats().entries, 0u);
}

TEST_F(RenderFront, KeyCoversEverythingThatChangesTheSound) {
  Project base = shortSong();
  base.AddTrack("音轨 2", "");
  base.SwitchTrack(0);
  const std::string key = mixCacheKey(base, "female");
  EXPECT_NE(key.find("|q=false|t="), std::string::npos) << key;
  EXPECT_EQ(key.substr(0, key.find('|')), std::to_string(base.Fingerprint()));

  struct Change {
    const char* what;
    std::function<void(Project&)> apply;
  } changes[] = {
      {"note", [](Project& p) { p.Notes[0].Pitch = 61; }},
      {"tempo", [](Project& p) { p.Tempo = 100; }},
      {"name", [](Project& p) { p.Name = "别的"; }},
      {"track name", [](Project& p) { p.Tracks[1].Name = "和声"; }},
      {"singer", [](Project& p) { p.Tracks[1].Singer = "voicebanks/x"; }},
      {"mute", [](Project& p) { p.Tracks[1].Muted = true; }},
      {"solo", [](Project& p) { p.Tracks[1].Solo = true; }},
      {"volume", [](Project& p) { p.Tracks[1].VolumeDb = -6; }},
      {"pan", [](Project& p) { p.Tracks[1].Pan = 0.5; }},
      {"another track's notes", [](Project& p) { p.Tracks[1].Notes = {MakeNote(50, 0, 1, "a")}; }},
  };
  for (const Change& c : changes) {
    Project p = base;
    c.apply(p);
    EXPECT_NE(mixCacheKey(p, "female"), key) << c.what;
  }
  EXPECT_NE(mixCacheKey(base, "male"), key);
  curParams().Set("vib_depth", 0.5);
  EXPECT_NE(mixCacheKey(base, "female"), key);
  curParams().Set("vib_depth", 0.38);
  EXPECT_EQ(mixCacheKey(base, "female"), key);
  qualityForced().store(true);
  EXPECT_NE(mixCacheKey(base, "female").find("|q=true|"), std::string::npos);
  qualityForced().store(false);
}

TEST_F(RenderFront, NinthKeyEmptiesTheCacheFirst) {
  AppSettings().FastRender = true;
  EXPECT_EQ(mixCacheLimit(), 8u);
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 0.1, "a")};
  for (int k = 0; k < 8; ++k) {
    p.Notes[0].Pitch = 60 + k;
    (void)Synthesize(p, "female");
  }
  EXPECT_EQ(MixCacheStats().entries, 8u);
  p.Notes[0].Pitch = 80;
  (void)Synthesize(p, "female");
  MixCacheCounts c = MixCacheStats();
  EXPECT_EQ(c.entries, 1u);
  EXPECT_EQ(c.misses, 9u);
  // The dropped renders miss again.
  p.Notes[0].Pitch = 60;
  (void)Synthesize(p, "female");
  EXPECT_EQ(MixCacheStats().misses, 10u);
}

// Whole-song renders are bounded by size as well: two hour-long songs are not kept at once
// (each is 635 MB), while short songs still share the cache.
TEST_F(RenderFront, HourLongSongsAreKeptOneAtATime) {
  if (kSanitized) GTEST_SKIP() << "an hour of song is too much for a sanitizer build";
  AppSettings().FastRender = true;
  Project hour = NewProject();
  // A note at the start and one at the end: an hour of buffer, two notes to sing.
  hour.Notes = {MakeNote(60, 0, 0.1, "a"), MakeNote(62, 7199.8, 0.1, "a")};
  ASSERT_EQ(Synthesize(hour, "female").value()->size(), static_cast<size_t>(3600 * 44100) * 4);
  EXPECT_EQ(MixCacheStats().entries, 1u);
  hour.Notes[0].Pitch = 64;
  (void)Synthesize(hour, "female");
  EXPECT_EQ(MixCacheStats().entries, 1u);
  Project p = shortSong();
  (void)Synthesize(p, "female");
  p.Notes[0].Pitch = 67;
  (void)Synthesize(p, "female");
  EXPECT_EQ(MixCacheStats().entries, 3u);  // the hour and two short songs
  ClearMixCache();
}

TEST_F(RenderFront, ConcurrentRendersShareTheCacheSafely) {
  AppSettings().FastRender = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      Project p = NewProject();
      p.Notes = {MakeNote(60 + t % 2, 0, 0.1, "a")};
      for (int k = 0; k < 3; ++k) {
        RenderedAudio a = (k % 2 ? SynthesizeFull(p, "female") : Synthesize(p, "female")).value();
        ASSERT_EQ(a->size(), static_cast<size_t>(44100 * (p.Duration() + 0.6)) * 4);
        curParams().Set("synth_mix", 0);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  MixCacheCounts c = MixCacheStats();
  EXPECT_LE(c.entries, 8u);
  EXPECT_GE(c.hits + c.misses, 8u);
  EXPECT_FALSE(qualityForced().load());
}

// Peak and energy of each channel of rendered audio.
struct Levels {
  double peakL = 0, peakR = 0, energyL = 0, energyR = 0;
};
Levels levels(const std::vector<uint8_t>& pcm) {
  Levels v;
  for (size_t i = 0; i + 3 < pcm.size(); i += 4) {
    double l = static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8) / 32768.0;
    double r = static_cast<int16_t>(pcm[i + 2] | pcm[i + 3] << 8) / 32768.0;
    v.peakL = std::max(v.peakL, std::abs(l));
    v.peakR = std::max(v.peakR, std::abs(r));
    v.energyL += l * l;
    v.energyR += r * r;
  }
  return v;
}

TEST_F(RenderFront, MixerSettingsShapeTheMixAndItsStems) {
  test::WriteBank(dir_.path() / "voicebanks" / "bank", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
  auto bank = LoadVoicebank((dir_.path() / "voicebanks" / "bank").string());
  ASSERT_TRUE(bank);
  SetActiveBank(*bank);
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 0.5, "a")};
  p.AddTrack("音轨 2", "");
  p.Notes = {MakeNote(67, 0.5, 0.5, "a")};
  p.AddTrack("音轨 3", "");
  p.Notes = {MakeNote(64, 0, 1, "a")};

  // Track 3 soloed at 0 dB: it alone, at the usual peak, both channels alike.
  p.Tracks[2].Solo = true;
  Levels alone = levels(synthesizeRaw(p, "female"));
  EXPECT_NEAR(alone.peakL, 0.85, 0.001);
  EXPECT_DOUBLE_EQ(alone.energyL, alone.energyR);
  // −6 dB halves the amplitude.
  p.Tracks[2].VolumeDb = -6;
  Levels quieter = levels(synthesizeRaw(p, "female"));
  EXPECT_NEAR(quieter.peakL / alone.peakL, std::pow(10, -6.0 / 20), 0.002);
  // Pan halfway right: the left side at half the amplitude, a quarter of the energy.
  p.Tracks[2].VolumeDb = 0;
  p.Tracks[2].Pan = 0.5;
  Levels right = levels(synthesizeRaw(p, "female"));
  EXPECT_NEAR(right.energyL / right.energyR, 0.25, 0.01);
  EXPECT_NEAR(right.peakR, 0.85, 0.001);
  // A soloed track that is also muted stays silent, and then nothing is heard.
  p.Tracks[2].Muted = true;
  EXPECT_EQ(synthesizeRaw(p, "female"), std::vector<uint8_t>(88200, 0));

  // Without solo, every unmuted track is mixed, and the stems add up to the mix.
  p.Tracks[2].Solo = false;
  p.Tracks[2].Muted = false;
  p.Tracks[2].Pan = 0;
  p.Tracks[1].Muted = true;
  p.Tracks[0].Pan = -1;
  MixedSong song = SynthesizeFullWithStems(p, "female").value();
  EXPECT_FALSE(qualityForced().load());
  ASSERT_EQ(song.stems.size(), 2u);
  EXPECT_EQ(song.stems[0].track, 0u);
  EXPECT_EQ(song.stems[1].name, "音轨 3");
  EXPECT_EQ(levels(song.stems[0].audio).energyR, 0);  // panned hard left
  ASSERT_EQ(song.stems[0].audio.size(), song.mix.size());
  ASSERT_EQ(song.stems[1].audio.size(), song.mix.size());
  for (size_t i = 0; i + 1 < song.mix.size(); i += 2) {
    auto at = [&](const std::vector<uint8_t>& b) {
      return static_cast<int16_t>(b[i] | b[i + 1] << 8);
    };
    ASSERT_NEAR(at(song.stems[0].audio) + at(song.stems[1].audio), at(song.mix), 2) << i;
  }
  SetActiveBank(nullptr);
}

// The count a status line or a terminal bar shows: every note the render sings, sung or
// skipped, once; a mix from the cache counts nothing.
TEST_F(RenderFront, ProgressCountsEveryNoteOfTheAudibleTracks) {
  Project plain = shortSong();
  WorkProgress formant;
  ASSERT_TRUE(SynthesizeFull(plain, "female", &formant));
  EXPECT_EQ(formant.total.load(), 2u);
  EXPECT_EQ(formant.done.load(), 2u);

  test::WriteBank(dir_.path() / "voicebanks" / "bank", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
  auto bank = LoadVoicebank((dir_.path() / "voicebanks" / "bank").string());
  ASSERT_TRUE(bank);
  SetActiveBank(*bank);
  Project p = NewProject();
  // "zo" is not in the bank: skipped, and still counted.
  p.Notes = {MakeNote(60, 0, 0.5, "a"), MakeNote(62, 0.5, 0.5, "zo")};
  p.AddTrack("音轨 2", "");
  p.Notes = {MakeNote(67, 0.5, 0.5, "a")};
  p.AddTrack("音轨 3", "");
  p.Notes = {MakeNote(64, 0, 1, "a")};
  p.Tracks[1].Muted = true;

  WorkProgress stems;
  ASSERT_TRUE(SynthesizeFullWithStems(p, "female", &stems));
  EXPECT_EQ(stems.total.load(), 3u);
  EXPECT_EQ(stems.done.load(), 3u);
  WorkProgress played;
  ASSERT_TRUE(Synthesize(p, "female", &played));
  EXPECT_EQ(played.done.load(), 3u);
  EXPECT_EQ(played.fraction(), 1);
  WorkProgress again;
  ASSERT_TRUE(Synthesize(p, "female", &again));
  EXPECT_EQ(again.total.load(), 0u);
  SetActiveBank(nullptr);
}

}  // namespace
}  // namespace tv
