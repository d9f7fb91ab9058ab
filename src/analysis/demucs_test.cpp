#include "analysis/demucs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>

#include "analysis/test_models.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

// With a stride plus one frame, the second chunk carries a single real frame and zeros after it,
// which exercises padding and blending together.
TEST(Demucs, IdentityNetworkReturnsTheMixAsVocals) {
  auto demucs = LoadDemucs(test::AnalysisModel("htdemucs.onnx"));
  ASSERT_TRUE(demucs) << demucs.error().text();
  // Two chunks: one frame more than a stride.
  const size_t frames = kDemucsStrideFrames + 1;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<float> u(-0.8f, 0.8f);
  std::vector<float> mix(2 * frames + 1);  // the odd trailing value is ignored
  for (float& v : mix) v = u(rng);
  auto stems = demucs->Separate(mix, 44100);
  ASSERT_TRUE(stems) << stems.error().text();
  EXPECT_EQ(stems->SampleRate, 44100);
  ASSERT_EQ(stems->Data.size(), 4u);
  for (const char* name : {"drums", "bass", "other"}) {
    const std::vector<float>& s = stems->Data.at(name);
    ASSERT_EQ(s.size(), 2 * frames);
    for (float v : s) ASSERT_EQ(v, 0) << name;
  }
  const std::vector<float>& vocals = stems->Data.at("vocals");
  ASSERT_EQ(vocals.size(), 2 * frames);
  // The first frame has window weight 0, so its content is lost and it comes out as silence; the
  // comparison with the mix starts at value 2.
  EXPECT_EQ(vocals[0], 0);
  EXPECT_EQ(vocals[1], 0);
  for (size_t i = 2; i < vocals.size(); ++i) ASSERT_NEAR(vocals[i], mix[i], 1e-6) << i;
}

TEST(Demucs, RefusalsAndBadOutputs) {
  auto demucs = LoadDemucs(test::AnalysisModel("htdemucs.onnx"));
  ASSERT_TRUE(demucs) << demucs.error().text();
  auto rate = demucs->Separate(std::vector<float>(100, 0.1f), 22050);
  ASSERT_FALSE(rate);
  EXPECT_EQ(rate.error().text(), "Demucs 要求 44100 Hz，当前 22050 Hz（先重采样）");
  // One value is less than a stereo frame.
  auto tiny = demucs->Separate(std::vector<float>(1, 0.1f), 44100);
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error().text(), "音频太短");
  // A short song is one zero-padded chunk.
  auto shortSong = demucs->Separate(std::vector<float>(200, 0.25f), 44100);
  ASSERT_TRUE(shortSong);
  // Value 199 is the right channel of frame 99, where the window is only 99 / 85995 ≈ 0.00115.
  // Getting 0.25 back shows that the division undoes the fade.
  EXPECT_NEAR(shortSong->Data.at("vocals")[199], 0.25, 1e-6);
  demucs->Close();
  auto closed = demucs->Separate(std::vector<float>(200, 0.25f), 44100);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "Demucs 未加载");

  auto bad = LoadDemucs(test::AnalysisModel("htdemucs_bad.onnx"));
  ASSERT_TRUE(bad) << bad.error().text();
  auto shape = bad->Separate(std::vector<float>(200, 0.25f), 44100);
  ASSERT_FALSE(shape);
  // This network returns one channel where two are required, so the shape test refuses it before
  // anything is summed.
  EXPECT_EQ(shape.error().text(), "输出形状异常: [1 4 1 343980]");
  // A different network loads without complaint; the mismatch only appears when it is run.
  auto wrong = LoadDemucs(test::AnalysisModel("rmvpe.onnx"));
  ASSERT_TRUE(wrong);
  auto failed = wrong->Separate(std::vector<float>(200, 0.25f), 44100);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("Demucs 推理失败: ")) << failed.error().text();
}

TEST(Demucs, FindAndLoadErrors) {
  const std::string runtime = (test::SourceDir() / "runtime/libonnxruntime.so").string();
  setenv("TOLVARINE_ORT", runtime.c_str(), 1);
  test::TempDir dir;
  test::ScopedChdir in(dir.path());
  // Both variables are cleared so that settings of the surrounding shell cannot supply a model.
  unsetenv("TOLVARINE_DEMUCS");
  unsetenv("TOLVARINE_MODELS");
  EXPECT_EQ(FindDemucs(), "");
  auto none = LoadDemucs("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "找不到 htdemucs onnx（工具箱里可以下载）");
  // The content need not be a real model: the lookup accepts the file, and only loading it fails,
  // as the last step shows.
  test::WriteFile(dir.path() / "models/demucs/htdemucs.onnx", "x");
  EXPECT_EQ(FindDemucs(), "models/demucs/htdemucs.onnx");
  test::WriteFile(dir.path() / "other/demucs/htdemucs_fp16weights.onnx", "x");
  setenv("TOLVARINE_MODELS", "other", 1);
  // The earlier file still exists under models/, but the variable now points the lookup at the
  // other folder.
  EXPECT_EQ(FindDemucs(), "other/demucs/htdemucs_fp16weights.onnx");
  auto broken = LoadDemucs("");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text().starts_with("加载 htdemucs 失败: ")) << broken.error().text();
}

TEST(ResampleInterleaved, ChannelsApart) {
  const std::vector<double> x = {0, 10, 1, 11, 2, 12, 3, 13, 99};
  EXPECT_EQ(ResampleInterleaved(x, 44100, 44100), x);
  // Ratio 2 keeps frames 0 and 2 of each channel, and the channels stay paired.
  EXPECT_EQ(ResampleInterleaved(x, 2, 1), (std::vector<double>{0, 10, 2, 12}));
  // Rate 0 skips the resampler, yet the split into channels still drops the trailing 99.
  EXPECT_EQ(ResampleInterleaved(x, 0, 44100), (std::vector<double>{0, 10, 1, 11, 2, 12, 3, 13}));
}

}  // namespace
}  // namespace tv
