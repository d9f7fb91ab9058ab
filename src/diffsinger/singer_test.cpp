#include "diffsinger/singer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "bank/bank_fixture.h"
#include "bank/library.h"
#include "bank/voicebank.h"
#include "diffsinger/pipeline.h"
#include "diffsinger/test_bank.h"
#include "render/params.h"
#include "render/render_front.h"
#include "support/audio_measure.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The multi-track mixer singing a DiffSinger track with the real published pipeline. The
// variance switch makes the test vocoder add a DC offset, which no bank voice has.
TEST(GlobalDSPipe, MixerSingsDiffSingerTracksWithThePublishedPipeline) {
  test::DSBankFixture bank;
  setenv("TOLVARINE_DSVAR", "1", 1);
  test::WriteBank("utau", "a.wav=a,0,100,0,50,50\n", {"a.wav"});
  auto utau = LoadVoicebank("utau");
  ASSERT_TRUE(utau) << utau.error().text();
  Project p = NewProject();
  p.Tempo = 120;
  p.Notes = {Note{60, 0, 2, "a", {}}};
  p.Tracks[0].Singer = "bank";
  auto mixMean = [&] {
    std::vector<double> x = test::LeftChannel(SynthesizeProject(p, **utau));
    return std::accumulate(x.begin(), x.begin() + 40000, 0.0) / 40000;
  };
  SetGlobalDSPipe(nullptr);
  EXPECT_NEAR(mixMean(), 0, 0.02);  // sung by the default bank

  auto loaded = LoadDSPipeline("bank");
  ASSERT_TRUE(loaded);
  std::shared_ptr<DSPipeline> pipe = std::move(*loaded);
  // Published the way the editor publishes its loaded bank.
  SetGlobalDSPipe(
      [pipe](const Project& track, double spb) { return pipe->Synthesize(track, spb); });
  EXPECT_GT(mixMean(), 0.1);

  pipe->Close();  // a pipeline closed behind the mixer's back leaves its track out
  testing::internal::CaptureStderr();
  EXPECT_EQ(SynthesizeProject(p, **utau), std::vector<uint8_t>(88200, 0));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("音轨 1 DiffSinger 失败: 模型未加载"));
  SetGlobalDSPipe(nullptr);
}

// A DiffSinger track and a UTAU track with the same timing (a late first note, rests) start
// each note at the same instant in the editor's mix, on its beat.
TEST(GlobalDSPipe, DiffSingerAndUtauTracksStartTogether) {
  test::DSBankFixture bank;
  setenv("TOLVARINE_FLATF0", "1", 1);
  test::WriteBank("utau", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
  auto utau = LoadVoicebank("utau");
  ASSERT_TRUE(utau) << utau.error().text();
  auto loaded = LoadDSPipeline("bank");
  ASSERT_TRUE(loaded);
  std::shared_ptr<DSPipeline> pipe = std::move(*loaded);
  SetGlobalDSPipe(
      [pipe](const Project& track, double spb) { return pipe->Synthesize(track, spb); });

  const struct {
    int64_t pitch;
    double beat, length;
  } timing[] = {{60, 1, 1}, {67, 3, 1}, {64, 4, 0.5}, {72, 5.5, 1.5}};
  Project p = NewProject();
  p.Tempo = 90;
  p.Tracks.resize(2);
  p.Tracks[0].Singer = "bank";
  p.Tracks[1].Name = "UTAU";
  p.Tracks[1].Singer = "utau";
  for (const auto& n : timing) {
    p.Tracks[0].Notes.push_back(MakeNote(n.pitch, n.beat, n.length, "ai"));
    p.Tracks[1].Notes.push_back(MakeNote(n.pitch, n.beat, n.length, "a"));
  }
  p.loadActive();
  auto alone = [&](size_t track) {
    Project one = p;
    one.Tracks[1 - track].Muted = true;
    return test::LeftChannel(SynthesizeProject(one, **utau));
  };
  const std::vector<double> ds = alone(0), sung = alone(1);
  const double spb = 60.0 / 90, frame = 512 / 44100.0;
  for (size_t k : {1, 3}) {  // the notes after a rest
    const double beat = timing[k].beat * spb;
    const double dsStart =
        test::PitchChangeSec(ds, midiToHz(static_cast<double>(timing[k - 1].pitch)),
                             midiToHz(static_cast<double>(timing[k].pitch)), beat - 0.15);
    const double utauStart = test::OnsetSec(sung, beat - 0.15);
    EXPECT_NEAR(dsStart, beat, frame) << "note " << k;
    EXPECT_NEAR(utauStart, beat, frame) << "note " << k;
    EXPECT_NEAR(dsStart, utauStart, frame) << "note " << k;
  }
  SetGlobalDSPipe(nullptr);
  unsetenv("TOLVARINE_FLATF0");
}

TEST(DsSingerDir, EnvironmentThenFirstListedBank) {
  test::DSBankFixture bank;
  SetDiffSingerCounter(DSPhonemeCount);
  unsetenv("TOLVARINE_DS");
  EXPECT_EQ(dsSingerDir(), "");
  fs::create_directories("voicebanks");
  fs::rename("bank", "voicebanks/zz_ds");
  EXPECT_EQ(dsSingerDir(), "voicebanks/zz_ds");
  setenv("TOLVARINE_DS", "", 1);
  EXPECT_EQ(dsSingerDir(), "voicebanks/zz_ds");
  setenv("TOLVARINE_DS", "elsewhere", 1);
  EXPECT_EQ(dsSingerDir(), "elsewhere");
  EXPECT_EQ(*DSPhonemeCount("voicebanks/zz_ds"), 31);
  EXPECT_FALSE(DSPhonemeCount("elsewhere"));
}

}  // namespace
}  // namespace tv
