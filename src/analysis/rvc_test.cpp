/*
 * Exercises RVC voice conversion from the small numeric helpers up to whole conversions with test
 * models. The pure functions f0ToCoarse, rvcOutputRate and resampleMono are checked against
 * hand-worked values. The RVCModels tests reset the environment, enter a temporary directory, lay
 * out model files there and then load, because the folder search depends on both the environment
 * and the working directory. Converted audio is judged by its pitch, which crossingHz estimates
 * from the samples.
 */
#include "analysis/rvc.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "analysis/test_models.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Inputs at or below 50 Hz, zero and negatives included, land on 1, and those from 1100 Hz up on
// 255. Between them the scale is linear in mel: 440 Hz gives about 122.48, which rounds to 122.
TEST(F0ToCoarse, RangeAndRounding) {
  struct Case {
    double f0;
    int want;
  };
  for (Case c :
       {Case{0, 1}, Case{0.5, 1}, Case{50, 1}, Case{1100, 255}, Case{5000, 255}, Case{-3, 1}}) {
    EXPECT_EQ(f0ToCoarse(c.f0), c.want) << c.f0;
  }
  const double lo = 1127 * std::log(1 + 50 / 700.0), hi = 1127 * std::log(1 + 1100 / 700.0);
  const double v = (1127 * std::log(1 + 440 / 700.0) - lo) * 254 / (hi - lo) + 1;
  EXPECT_EQ(f0ToCoarse(440), static_cast<int>(std::round(v)));
  EXPECT_LT(f0ToCoarse(200), f0ToCoarse(400));
}

// The result is samples per frame times 100, but 420 samples per frame makes 42000 and is expected
// as 44100, while 10000 stays as it is. In the last case 101 samples over 50 frames is 2.02 per
// frame, which counts as 2 and gives 200.
TEST(RVCOutputRate, StandardRatesAndRounding) {
  EXPECT_EQ(rvcOutputRate(400 * 50, 50), 40000);
  EXPECT_EQ(rvcOutputRate(420 * 50, 50), 44100);
  EXPECT_EQ(rvcOutputRate(320 * 50, 50), 32000);
  EXPECT_EQ(rvcOutputRate(480 * 50, 50), 48000);
  EXPECT_EQ(rvcOutputRate(100 * 50, 50), 10000);
  EXPECT_EQ(rvcOutputRate(2 * 50 + 1, 50), 200);
}

// Counts rising zero crossings per second of the middle of x.
double crossingHz(const std::vector<double>& x, int sr) {
  // The outer quarters are left out so that edge effects don't disturb the count. For 40000
  // samples at 40000 Hz the window holds 20000, so 110 crossings give 220 Hz and one crossing more
  // or less moves the result by 2 Hz.
  const size_t a = x.size() / 4, b = 3 * x.size() / 4;
  int crossings = 0;
  for (size_t i = a + 1; i < b; ++i) crossings += x[i - 1] < 0 && x[i] >= 0;
  return crossings * static_cast<double>(sr) / static_cast<double>(b - a);
}

class RVCModels : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so the TOLVARINE_RVC value that FolderRules sets at its
  // end can't steer a later one, nor can the settings of the developer's shell.
  void SetUp() override {
    unsetenv("TOLVARINE_RVC");
    unsetenv("TOLVARINE_MODELS");
    setenv("TOLVARINE_ORT", (test::SourceDir() / "runtime/libonnxruntime.so").c_str(), 1);
  }
  test::TempDir dir;
};

TEST_F(RVCModels, ConvertsWithGlobalPitchDeterministically) {
  test::ScopedChdir in(dir.path());  // no rmvpe.onnx here
  auto rvc = LoadRVC(test::AnalysisModel("rvc"));
  ASSERT_TRUE(rvc) << rvc.error().text();
  EXPECT_FALSE(rvc->rmvpe);
  // The rate is 0 after loading and known after the first conversion, so it must be read after
  // Convert.
  EXPECT_EQ(rvc->SampleRate(), 0);
  const std::vector<double> y = test::ToneBetween(44100, 1, 0, 1, 220);
  auto out = rvc->Convert(y, 44100, 0);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(rvc->SampleRate(), 40000);
  EXPECT_EQ(out->size(), 100u * 400);  // 50 HuBERT rows, doubled, 400 samples each
  EXPECT_NEAR(crossingHz(*out, 40000), 220, 3);
  auto again = rvc->Convert(y, 44100, 0);
  ASSERT_TRUE(again);
  // The doubles are compared exactly, so any noise fed to the network has to be the same on every
  // call.
  EXPECT_EQ(*again, *out);
  // Twelve semitones are one octave, a factor of 2: 220 Hz becomes 440 Hz.
  auto up = rvc->Convert(y, 44100, 12);
  ASSERT_TRUE(up);
  EXPECT_NEAR(crossingHz(*up, 40000), 440, 6);
  // 2205 samples at 44100 Hz are 0.05 s.
  auto tooShort = rvc->Convert(std::vector<double>(2205, 0.1), 44100, 0);
  ASSERT_FALSE(tooShort);
  EXPECT_EQ(tooShort.error().text(), "音频太短");
  rvc->Close();
  auto closed = rvc->Convert(y, 44100, 0);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "RVC 未加载");
}

TEST_F(RVCModels, PitchFromRMVPEAndOutputRate44100) {
  test::ScopedChdir in(dir.path());
  fs::create_directories("models");
  // The pitch model has to be in place before LoadRVC, which looks it up at load time under the
  // working directory.
  fs::copy_file(test::AnalysisModel("rmvpe.onnx"), "models/rmvpe.onnx");
  auto rvc = LoadRVC(test::AnalysisModel("rvc44"));
  ASSERT_TRUE(rvc) << rvc.error().text();
  ASSERT_TRUE(rvc->rmvpe);
  // The test pitch network hears 262.5 Hz in every loud frame, whatever is sung.
  auto out = rvc->Convert(test::ToneBetween(16000, 1, 0, 1, 150), 16000, 12);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(rvc->SampleRate(), 44100);
  EXPECT_NEAR(crossingHz(*out, 44100), 525, 8);
}

// The steps build on each other: each adds files to the same directories, so reordering them
// changes which error or voice is expected.
TEST_F(RVCModels, FolderRules) {
  test::ScopedChdir in(dir.path());
  auto none = LoadRVC("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "找不到 RVC 模型目录（工具箱里可以下载）");
  const std::string hubert = test::AnalysisModel("rvc/vec-768-layer-12.onnx");
  const std::string voice = test::AnalysisModel("rvc/voice.onnx");

  fs::create_directories("a");
  auto noHubert = LoadRVC("a");
  ASSERT_FALSE(noHubert);
  EXPECT_EQ(noHubert.error().text(), "缺少 HuBERT 特征提取模型");

  // HuBERT and rmvpe.onnx alone: no voice.
  fs::copy_file(hubert, "a/vec-768-layer-12.onnx");
  fs::copy_file(test::AnalysisModel("rmvpe.onnx"), "a/rmvpe.onnx");
  // A directory with .onnx inside its name is a decoy that must not be taken for a voice.
  fs::create_directories("a/z.onnx.d");
  test::WriteFile("a/notes.ONNX", "x");  // the extension must be exactly .onnx
  auto noVoice = LoadRVC("a");
  ASSERT_FALSE(noVoice);
  EXPECT_EQ(noVoice.error().text(), "缺少 RVC 音色模型");

  // Another ONNX file serves as the voice; the first in name order wins.
  fs::copy_file(voice, "a/singer.onnx");
  // This file can't load, so success below also shows that singer.onnx was picked before it.
  test::WriteFile("a/tenor.onnx", "not a model");
  auto other = LoadRVC("a");
  ASSERT_TRUE(other) << other.error().text();
  EXPECT_TRUE(other->model.Path.ends_with("/a/singer.onnx")) << other->model.Path;

  // The default search finds models/rvc by its HuBERT file.
  fs::create_directories("models/rvc");
  fs::copy_file(hubert, "models/rvc/hubert_base_layer12_32000.onnx");
  EXPECT_EQ(FindRVCDir(), "models/rvc");
  // A voice that is present but unreadable must surface as a load error.
  test::WriteFile("models/rvc/voice.onnx", "broken");
  auto broken = LoadRVC("");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text().starts_with("加载 rvc 失败: ")) << broken.error().text();
  // The environment variable takes precedence over models/rvc, which still exists here.
  setenv("TOLVARINE_RVC", "a", 1);
  EXPECT_EQ(FindRVCDir(), "a");
}

// Going from 2 to 1 reads positions 0 and 2. Going from 1 to 2 steps by 0.5 up to position 3.5,
// which has no right neighbour and so repeats the last sample, 3.
TEST(ResampleMono, LinearAndUnchanged) {
  const std::vector<double> x = {0, 1, 2, 3};
  EXPECT_EQ(resampleMono(x, 16000, 16000), x);
  EXPECT_EQ(resampleMono(x, 2, 1), (std::vector<double>{0, 2}));
  EXPECT_EQ(resampleMono(x, 1, 2), (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3}));
}

}  // namespace
}  // namespace tv
