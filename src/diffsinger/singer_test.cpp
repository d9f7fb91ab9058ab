#include "diffsinger/singer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "bank/bank_fixture.h"
#include "bank/library.h"
#include "bank/voicebank.h"
#include "diffsinger/pipeline.h"
#include "diffsinger/test_bank.h"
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
