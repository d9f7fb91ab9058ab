#include "render/bank_render.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <system_error>
#include <thread>

#include "audio/wav.h"
#include "bank/active_bank.h"
#include "bank/library.h"
#include "core/settings.h"
#include "render/formant.h"
#include "render/params.h"
#include "render/render_front.h"
#include "render/world_bridge.h"
#include "support/audio_measure.h"
#include "support/proc_status.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Sanitizer run-times reserve far more address space than a small limit allows, and their
// shadow memory makes an hour of song too large.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::vector<double> sine(double hz, double sec, double amp = 0.5) {
  std::vector<double> x(static_cast<size_t>(sec * 44100));
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = amp * std::sin(2 * std::numbers::pi * hz * i / 44100);
  return x;
}

// A small bank of sine tones: every alias sings 220 Hz for one second with a preutterance of
// 80 ms, except "short", which lasts 1500 samples (too short to measure its pitch).
fs::path writeSineBank(const fs::path& dir) {
  fs::create_directories(dir);
  EXPECT_TRUE(WriteWAVFloat(dir / "a.wav", sine(220, 1), 44100));
  EXPECT_TRUE(WriteWAVFloat(dir / "i.wav", sine(220, 1), 44100));
  std::vector<double> shortTone = sine(220, 1500.0 / 44100);
  EXPECT_TRUE(WriteWAVFloat(dir / "short.wav", shortTone, 44100));
  test::WriteFile(dir / "oto.ini",
                  "a.wav=a,0,0,0,80,0\ni.wav=i,0,0,0,80,0\nshort.wav=short,0,0,0,0,0\n");
  return dir;
}

class BankRender : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TOLVARINE_WORLD", "off", 1);
    auto vb = LoadVoicebank(writeSineBank(dir_.path() / "sines").string());
    ASSERT_TRUE(vb) << vb.error().text();
    bank_ = *vb;
  }
  test::TempDir dir_;
  std::shared_ptr<Voicebank> bank_;
};

TEST_F(BankRender, DirectPathSingsEachNoteAtItsPitchAndPlacesIt) {
  ASSERT_FALSE(WorldReady());
  Project p = NewProject();
  // Two touching notes, a rest, then a note that must start on its beat.
  p.Notes = {MakeNote(60, 0, 2, "a"), MakeNote(64, 2, 2, "i"), MakeNote(67, 6, 2, "a")};
  std::vector<double> x = test::LeftChannel(SynthesizeWithBank(p, *bank_));
  ASSERT_EQ(x.size(), static_cast<size_t>(44100 * (p.Duration() + 0.6)));
  const double want[] = {midiToHz(60), midiToHz(64), midiToHz(67)};
  const double start_sec[] = {0, 1 - 0.08, 3};
  for (int k = 0; k < 3; ++k) {
    double f = test::MedianF0(x, start_sec[k], start_sec[k] + 1);
    EXPECT_LT(std::abs(test::Cents(f, want[k])), 30) << "note " << k << " sang " << f << " Hz";
  }
  // The first note cannot start before the song: it starts at 0 with no preutterance.
  EXPECT_NE(x[1], 0);
  // The second starts 80 ms early (touching notes) and is cut to its own length.
  const size_t second = 44100 - 3528;
  EXPECT_EQ(x[second + 44100 + 5], 0);
  // After the rest the third starts exactly on its beat.
  for (size_t i = second + 44100; i < 3 * 44100; ++i) ASSERT_EQ(x[i], 0) << i;
  EXPECT_NE(x[3 * 44100 + 1], 0);
}

TEST_F(BankRender, UnmeasurablePitchFallsBackToTheBankBasePitch) {
  // "short" measures 0 Hz, so it is pitched against the bank's base pitch: an octave above
  // resamples it by 2, halving its 1500 samples.
  EXPECT_EQ(bank_->BasePitch, 60);  // two measurable samples are too few for an estimate
  Project p = NewProject();
  p.Notes = {MakeNote(bank_->BasePitch + 12, 0, 2, "short")};
  std::vector<double> x = test::LeftChannel(SynthesizeWithBank(p, *bank_));
  size_t last = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] != 0) last = i;
  }
  EXPECT_NEAR(static_cast<double>(last), 750, 3);
}

TEST_F(BankRender, MissingSyllablesAreCountedAndLeftSilent) {
  // Without an "a" entry nothing stands in for unknown lyrics.
  const fs::path only_i = dir_.path() / "only-i";
  fs::create_directories(only_i);
  ASSERT_TRUE(WriteWAVFloat(only_i / "i.wav", sine(220, 1), 44100));
  test::WriteFile(only_i / "oto.ini", "i.wav=i,0,0,0,80,0\n");
  auto vb = LoadVoicebank(only_i.string());
  ASSERT_TRUE(vb);
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 1, "zzz"), MakeNote(60, 1, 1, "i"), MakeNote(60, 2, 1, "qqq")};
  setenv("TOLVARINE_DBG", "1", 1);
  testing::internal::CaptureStderr();
  std::vector<double> x = test::LeftChannel(SynthesizeWithBank(p, **vb));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("声库缺 2 个音节"), std::string::npos) << log;
  EXPECT_NE(log.find("  [调试] i    prev=i  -> alias=\"i\"  采样 44100 点 (1000 ms)"),
            std::string::npos)
      << log;
  // The missing first note still counts as touching: "i" starts its preutterance early.
  const size_t begin = 22050 - 3528;
  for (size_t i = 0; i < begin; ++i) ASSERT_EQ(x[i], 0) << i;
  EXPECT_NE(x[begin + 1], 0);
  for (size_t i = begin + 22050; i < x.size(); ++i) ASSERT_EQ(x[i], 0) << i;
}

TEST_F(BankRender, ConnectedAliasesAreCountedInTheSummary) {
  const fs::path vcv = dir_.path() / "vcv";
  fs::create_directories(vcv);
  ASSERT_TRUE(WriteWAVFloat(vcv / "a.wav", sine(220, 1), 44100));
  ASSERT_TRUE(WriteWAVFloat(vcv / "i.wav", sine(220, 1), 44100));
  test::WriteFile(vcv / "oto.ini", "a.wav=- あ,0,0,0,0,0\ni.wav=a い,0,0,0,0,0\n");
  auto vb = LoadVoicebank(vcv.string());
  ASSERT_TRUE(vb);
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 1, "a"), MakeNote(60, 1, 1, "i")};
  testing::internal::CaptureStderr();
  (void)SynthesizeWithBank(p, **vb);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("连音(VCV): 命中 1 次 / 句首 1 次"), std::string::npos) << log;
  EXPECT_EQ(log.find("声库缺"), std::string::npos) << log;
}

TEST_F(BankRender, AbsurdPitchesAndTimingsRenderWithinTheSong) {
  const fs::path odd = dir_.path() / "odd";
  fs::create_directories(odd);
  ASSERT_TRUE(WriteWAVFloat(odd / "a.wav", sine(220, 1), 44100));
  test::WriteFile(odd / "oto.ini", "a.wav=a,0,0,0,1e300,0\n");
  auto vb = LoadVoicebank(odd.string());
  ASSERT_TRUE(vb);
  Project p = NewProject();
  p.Notes = {MakeNote(-1000, 0, 1, "a"), MakeNote(100000, 1, 1, "a"), MakeNote(60, 2, -3, "a")};
  for (Voicebank* bank : {vb->get(), bank_.get()}) {
    std::vector<uint8_t> pcm = SynthesizeWithBank(p, *bank);
    EXPECT_EQ(pcm.size(), static_cast<size_t>(44100 * (p.Duration() + 0.6)) * 4);
  }
  std::vector<uint8_t> formant = synthesizeFormant(p, "female");
  EXPECT_EQ(formant.size(), static_cast<size_t>(44100 * (p.Duration() + 0.6)) * 4);
}

TEST(BankRenderWorkers, PoolSizeFollowsProcessorsAndRequests) {
  struct Case {
    int processors, requests, want;
  } cases[] = {{1, 10, 1}, {16, 10, 8}, {16, 3, 3}, {4, 10, 4}, {0, 5, 1}, {8, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(rendererWorkers(c.processors, c.requests), c.want)
        << c.processors << "/" << c.requests;
  }
}

// The tool path with the real vocoder tool of this build, run by the worker pool.
class ToolPath : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TOLVARINE_WORLD");
    chdir_.emplace(dir_.path());
    fs::create_directories("resamplers");
    fs::create_symlink(TV_BINARY_DIR "/tools/worldtool/worldtool", "resamplers/worldtool");
    FindWorldTool();
    ASSERT_TRUE(WorldReady());
    ClearWorldCache();
    auto vb = LoadVoicebank(writeSineBank("sines").string());
    ASSERT_TRUE(vb) << vb.error().text();
    bank_ = *vb;
  }
  // The tool found here goes with the folder: later tests of this binary look for theirs
  // again from the folder the tests run in.
  void TearDown() override {
    chdir_.reset();
    FindWorldTool();
    ClearWorldCache();
  }
  test::TempDir dir_;
  std::optional<test::ScopedChdir> chdir_;
  std::shared_ptr<Voicebank> bank_;
};

TEST_F(ToolPath, WorkersShiftEveryNoteAndTheCacheServesRepeats) {
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 2, "a"), MakeNote(64, 2, 2, "i"), MakeNote(67, 5, 2, "a"),
             MakeNote(57, 7, 2, "i")};
  std::vector<double> x = test::LeftChannel(SynthesizeWithBank(p, *bank_));
  ASSERT_EQ(x.size(), static_cast<size_t>(44100 * (p.Duration() + 0.6)));
  WorldCacheCounts first = WorldCacheStats();
  EXPECT_EQ(first.misses, 4u);
  EXPECT_EQ(first.entries, 4u);
  // Each note sings near its own pitch (the curve adds glides and vibrato around it).
  const double start_sec[] = {0, 1 - 0.08, 2.5, 3.5 - 0.08};
  for (int k = 0; k < 4; ++k) {
    const Note& n = p.Notes[k];
    double f = test::MedianF0(x, start_sec[k], n.End() * 0.5);
    EXPECT_LT(std::abs(test::Cents(f, midiToHz(static_cast<double>(n.Pitch)))), 50)
        << "note " << k << " sang " << f << " Hz";
  }
  // The third note follows a rest: nothing sounds before its beat.
  for (size_t i = static_cast<size_t>(2.1 * 44100); i < static_cast<size_t>(2.5 * 44100); ++i) {
    ASSERT_LT(std::abs(x[i]), 1e-3) << i;
  }
  // A second render runs no tool: every note comes from the cache.
  std::vector<double> again = test::LeftChannel(SynthesizeWithBank(p, *bank_));
  EXPECT_EQ(WorldCacheStats().hits, 4u);
  EXPECT_EQ(again, x);
  // The synthetic layer is added on top of a copy, never into the cached output.
  curParams().Set("synth_mix", 0.5);
  std::vector<double> layered = test::LeftChannel(SynthesizeWithBank(p, *bank_));
  EXPECT_NE(layered, x);
  curParams().Set("synth_mix", 0);
  EXPECT_EQ(test::LeftChannel(SynthesizeWithBank(p, *bank_)), x);
  EXPECT_EQ(WorldCacheStats().misses, 4u);
}

TEST_F(ToolPath, OverlappingRendersShareOneBankAndTheCache) {
  // Playback, warm-up and export renders may run at once on the same bank.
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 1, "a"), MakeNote(62, 1, 1, "i"), MakeNote(64, 2, 1, "a")};
  std::vector<uint8_t> results[3];
  std::vector<std::thread> threads;
  for (auto& out : results) {
    threads.emplace_back([&] { out = SynthesizeWithBank(p, *bank_); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
  WorldCacheCounts c = WorldCacheStats();
  EXPECT_EQ(c.hits + c.misses, 9u);
  EXPECT_EQ(c.entries, 3u);
}

TEST_F(ToolPath, ANoteWhoseToolRunFailsIsSilent) {
  // "short" holds 1500 samples; the tool path refuses samples under 1024 only, so cut it
  // further with an offset that leaves 1000.
  test::WriteFile("sines/oto.ini", "a.wav=a,0,0,0,0,0\nshort.wav=tiny,11.34,0,0,0,0\n");
  auto vb = LoadVoicebank("sines");
  ASSERT_TRUE(vb);
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 2, "tiny"), MakeNote(60, 4, 2, "a")};
  NoteFailures failures;
  std::vector<double> x = test::LeftChannel(SynthesizeWithBank(p, **vb, &failures));
  for (size_t i = 0; i < static_cast<size_t>(2.0 * 44100); ++i) ASSERT_EQ(x[i], 0) << i;
  EXPECT_GT(*std::max_element(x.begin(), x.end()), 0.5);
  EXPECT_EQ(failures.sent, 2u);
  EXPECT_EQ(failures.failed, 1u);
  EXPECT_EQ(failures.first, "采样太短");
}

TEST_F(ToolPath, ARenderWhoseEveryNoteFailedIsAnErrorAndAPartlyFailedOneIsNotCached) {
  test::WriteFile("sines/oto.ini", "a.wav=a,0,0,0,0,0\nshort.wav=tiny,11.34,0,0,0,0\n");
  auto vb = LoadVoicebank("sines");
  ASSERT_TRUE(vb);
  SetActiveBank(*vb);
  AppSettings().FastRender = true;
  ClearMixCache();
  Project failing = NewProject();
  failing.Notes = {MakeNote(60, 0, 1, "tiny"), MakeNote(62, 1, 1, "tiny")};
  Project partly = failing;
  partly.Notes[1].Lyric = "a";
  for (bool full : {false, true}) {
    Result<RenderedAudio> none =
        full ? SynthesizeFull(failing, "female") : Synthesize(failing, "female");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "2 个音符全部合成失败: 采样太短");
    testing::internal::CaptureStderr();
    Result<RenderedAudio> some =
        full ? SynthesizeFull(partly, "female") : Synthesize(partly, "female");
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(some);
    EXPECT_NE(log.find("警告: 1/2 个音符合成失败: 采样太短"), std::string::npos) << log;
    std::vector<double> x = test::LeftChannel(**some);
    EXPECT_EQ(*std::max_element(x.begin(), x.begin() + 44100 / 2 - 100), 0);
    EXPECT_LT(std::abs(test::Cents(test::MedianF0(x, 0.5, 1.0), midiToHz(62))), 50);
    // Neither is kept: the next render tries the failed notes again.
    EXPECT_EQ(MixCacheStats().entries, 0u);
  }
  AppSettings().FastRender = false;
  SetActiveBank(nullptr);
  ClearMixCache();
}

TEST_F(ToolPath, NotesPastTheLengthCapAreSkippedBeforeAnyWork) {
  if (kSanitized) GTEST_SKIP() << "an hour of song is too much for a sanitizer build";
  Project p = NewProject();
  // At 120 BPM an hour is 7200 beats: the second note starts after the cap.
  p.Notes = {MakeNote(60, 0, 1, "a"), MakeNote(62, 7300, 1, "i")};
  NoteFailures failures;
  std::vector<uint8_t> pcm = SynthesizeWithBank(p, *bank_, &failures);
  EXPECT_EQ(pcm.size(), static_cast<size_t>(3600 * 44100) * 4);
  EXPECT_EQ(WorldCacheStats().misses, 1u);
  EXPECT_EQ(failures.sent, 1u);
}

TEST_F(ToolPath, TheWorkersGoOnWhenNoThreadCanStart) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer build cannot run in a small address space";
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 1, "a"), MakeNote(64, 1, 1, "i"), MakeNote(67, 2, 1, "a")};
  // The render runs in a freshly started copy of this test (a forked one would inherit the
  // stacks of earlier threads, ready for reuse), whose address space has no room left for
  // another thread's stack: the calling thread sings every note itself.
  auto renderWithoutThreads = [&] {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = test::AddressSpaceBytes() + (4 << 20);
    setrlimit(RLIMIT_AS, &limit);
    try {
      std::thread([] {}).join();
      std::_Exit(3);
    } catch (const std::system_error&) {
    }
    std::vector<double> x = test::LeftChannel(SynthesizeWithBank(p, *bank_));
    for (int k = 0; k < 3; ++k) {
      const double f = test::MedianF0(x, k * 0.5 + 0.1, k * 0.5 + 0.45);
      if (std::abs(test::Cents(f, midiToHz(static_cast<double>(p.Notes[k].Pitch)))) > 50) {
        std::_Exit(2);
      }
    }
    std::_Exit(0);
  };
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(renderWithoutThreads(), testing::ExitedWithCode(0), "")
      << "3: threads still start; 2: a note sang the wrong pitch";
  GTEST_FLAG_SET(death_test_style, style);
}

class MultiTrack : public BankRender {};

TEST_F(MultiTrack, MutedAndEmptyTracksAreLeftOut) {
  Project one = NewProject();
  one.Notes = {MakeNote(60, 0, 2, "a")};
  Project two = one;
  two.AddTrack("音轨 2", "");
  two.Notes = {MakeNote(67, 0, 2, "i")};
  two.SwitchTrack(0);
  Project muted = two;
  muted.Tracks[1].Muted = true;
  testing::internal::CaptureStderr();
  std::vector<uint8_t> alone = SynthesizeProject(one, *bank_);
  std::vector<uint8_t> mix = SynthesizeProject(muted, *bank_);
  std::vector<uint8_t> both = SynthesizeProject(two, *bank_);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mix, alone);
  EXPECT_NE(both, alone);
  EXPECT_NE(log.find("  音轨 1「音轨 1」混入 70560 采样"), std::string::npos) << log;
  EXPECT_NE(log.find("混音完成: 2 个音轨，1.60 秒"), std::string::npos) << log;

  Project silent = two;
  for (Track& t : silent.Tracks) t.Muted = true;
  EXPECT_EQ(SynthesizeProject(silent, *bank_), std::vector<uint8_t>(88200, 0));
  Project blank = NewProject();
  blank.AddTrack("音轨 2", "");
  EXPECT_EQ(SynthesizeProject(blank, *bank_), std::vector<uint8_t>(88200, 0));
}

TEST_F(MultiTrack, ATrackWhoseBankDoesNotLoadIsSungByTheDefault) {
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 2, "a")};
  Project named = p;
  named.Tracks[0].Singer = (dir_.path() / "nothing-here").string();
  named.loadActive();
  named.Notes = p.Notes;
  EXPECT_EQ(SynthesizeProject(named, *bank_), SynthesizeProject(p, *bank_));
}

TEST_F(MultiTrack, DiffSingerTracksUseThePublishedPipelineElseTheDefaultBank) {
  const fs::path ds = dir_.path() / "ds-singer";
  test::WriteFile(ds / "dsconfig.yaml", "phonemes: x\n");
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 2, "a")};
  Project sung = p;
  sung.Tracks[0].Singer = ds.string();
  // No pipeline published: the default bank sings the track.
  SetGlobalDSPipe(nullptr);
  EXPECT_EQ(SynthesizeProject(sung, *bank_), SynthesizeProject(p, *bank_));
  // A published pipeline renders it, with the track's seconds per beat.
  double seenSpb = 0;
  SetGlobalDSPipe([&](const Project& track, double spb) -> Result<std::vector<double>> {
    seenSpb = spb;
    EXPECT_EQ(track.Notes.size(), 1u);
    return sine(440, 0.5);
  });
  std::vector<double> x = test::LeftChannel(SynthesizeProject(sung, *bank_));
  EXPECT_EQ(seenSpb, 0.5);
  EXPECT_NEAR(test::MedianF0(x, 0, 0.5), 440, 5);
  EXPECT_EQ(x[static_cast<size_t>(0.6 * 44100)], 0);
  // A failing pipeline leaves the track out and says so.
  SetGlobalDSPipe(
      [](const Project&, double) -> Result<std::vector<double>> { return Error("模型坏了"); });
  testing::internal::CaptureStderr();
  EXPECT_EQ(SynthesizeProject(sung, *bank_), std::vector<uint8_t>(88200, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("音轨 1 DiffSinger 失败: 模型坏了"),
            std::string::npos);
  SetGlobalDSPipe(nullptr);
}

TEST_F(MultiTrack, AMixSungWhileThePipelineChangesIsNotCached) {
  const fs::path ds = dir_.path() / "ds-singer";
  test::WriteFile(ds / "dsconfig.yaml", "phonemes: x\n");
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 2, "a")};
  p.Tracks[0].Singer = ds.string();
  AppSettings().FastRender = true;
  SetActiveBank(bank_);  // the default bank, without which no pipeline is asked
  ClearMixCache();
  // The pipeline is replaced (as when another DiffSinger bank finishes loading) while it sings.
  SetGlobalDSPipe([](const Project&, double) -> Result<std::vector<double>> {
    SetGlobalDSPipe(
        [](const Project&, double) -> Result<std::vector<double>> { return sine(660, 0.5); });
    return sine(440, 0.5);
  });
  EXPECT_NEAR(test::MedianF0(test::LeftChannel(*Synthesize(p, "female").value()), 0, 0.5), 440, 5);
  EXPECT_EQ(MixCacheStats().entries, 0u);
  EXPECT_NEAR(test::MedianF0(test::LeftChannel(*Synthesize(p, "female").value()), 0, 0.5), 660, 5);
  EXPECT_EQ(MixCacheStats().entries, 1u);
  SetGlobalDSPipe(nullptr);
  SetActiveBank(nullptr);
  ClearMixCache();
}

}  // namespace
}  // namespace tv
