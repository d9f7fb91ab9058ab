/*
 * Checks loading, transcription and model lookup of the speech-to-text engine against small test
 * graphs. The tests load a model folder, feed the engine tones or constant samples, and compare
 * the text or the error message. Lookup depends on the working directory and on TOLVARINE_STT, so
 * that test enters a temporary folder and clears the variable before it searches.
 */
#include "analysis/stt.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "analysis/test_models.h"
#include "audio/wav.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

TEST(SenseVoice, TranscribesTheModelsTokens) {
  auto stt = LoadSTT(test::AnalysisModel("sensevoice"));
  ASSERT_TRUE(stt) << stt.error().text();
  EXPECT_EQ(stt->negMean.size(), 560u);
  EXPECT_FLOAT_EQ(stt->negMean[1], -1.501f);
  // Index 559 is the last of 560 values, so this shows that the list was read to its end.
  EXPECT_FLOAT_EQ(stt->invStd[559], 0.5559f);
  EXPECT_EQ(stt->tokens.size(), 8u);
  EXPECT_EQ(stt->specials, (std::set<std::string>{"<|zh|>", "<|HAPPY|>"}));
  // One second at 44100 Hz here and half a second at 16000 Hz below must give the same text,
  // without the special tokens.
  auto text = stt->Transcribe(test::ToneBetween(44100, 1, 0, 1), 44100, 3, 14);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, "hello world!");
  // Through a WAV file as the command line does it.
  test::TempDir dir;
  ASSERT_TRUE(WriteWAVFloat(dir / "in.wav", test::ToneBetween(16000, 0.5, 0, 0.5), 16000));
  auto fromFile = stt->TranscribeFile(dir / "in.wav", 3);
  ASSERT_TRUE(fromFile) << fromFile.error().text();
  EXPECT_EQ(*fromFile, "hello world!");
  auto missing = stt->TranscribeFile(dir / "none.wav", 3);
  EXPECT_FALSE(missing);
}

TEST(SenseVoice, ShortAudioAndClosedEngine) {
  auto stt = LoadSTT(test::AnalysisModel("sensevoice"));
  ASSERT_TRUE(stt) << stt.error().text();
  // 1440 samples at 16 kHz are 90 ms and are refused, while 1600 samples, 100 ms, are accepted.
  auto tooShort = stt->Transcribe(std::vector<double>(1440, 0.1), 16000, 3, 14);
  ASSERT_FALSE(tooShort);
  EXPECT_EQ(tooShort.error().text(), "音频太短");
  EXPECT_TRUE(stt->Transcribe(std::vector<double>(1600, 0.1), 16000, 3, 14));
  size_t frames = 0;
  auto x = sttFeatures(std::vector<double>(1600, 0.1), stt->negMean, stt->invStd, frames);
  ASSERT_TRUE(x);
  EXPECT_EQ(frames, 2u);
  EXPECT_EQ(x->size(), 2u * 560);
  stt->Close();
  auto closed = stt->Transcribe(std::vector<double>(1600, 0.1), 16000, 3, 14);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "STT 未加载");
}

TEST(SenseVoice, LoadFailures) {
  auto bad = LoadSTT(test::AnalysisModel("sensevoice_bad"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "CMVN 参数异常: neg_mean=559 inv_stddev=560（期望 560）");

  test::TempDir dir;
  fs::create_directories(dir.path() / "empty");
  auto noOnnx = LoadSTT(dir / "empty");
  ASSERT_FALSE(noOnnx);
  EXPECT_EQ(noOnnx.error().text(), "目录里没有 onnx");

  fs::create_directories(dir.path() / "notokens");
  // The upper-case extension must count as a model: the load has to get past the onnx check to
  // fail on tokens.txt.
  fs::copy_file(test::AnalysisModel("sensevoice/model.onnx"), dir.path() / "notokens/M.ONNX");
  auto noTokens = LoadSTT(dir / "notokens");
  ASSERT_FALSE(noTokens);
  EXPECT_TRUE(noTokens.error().text().starts_with("读 tokens.txt 失败: "))
      << noTokens.error().text();

  test::ScopedChdir in(dir.path());
  unsetenv("TOLVARINE_STT");
  EXPECT_EQ(FindSTTModel(), "");
  auto none = LoadSTT("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "找不到 SenseVoice 模型");
  // A folder needs both tokens.txt and an .onnx file.
  test::WriteFile(dir.path() / "models/sensevoice/tokens.txt", "a 1\n");
  EXPECT_EQ(FindSTTModel(), "");
  // models/sensevoice still has no .onnx, so the search must pass over it and reach this folder.
  fs::copy(test::AnalysisModel("sensevoice"), dir.path() / "models/sensevoice-onnx");
  EXPECT_EQ(FindSTTModel(), "models/sensevoice-onnx");
  // The variable must win although models/sensevoice-onnx would still match.
  setenv("TOLVARINE_STT", test::AnalysisModel("sensevoice").c_str(), 1);
  EXPECT_EQ(FindSTTModel(), test::AnalysisModel("sensevoice"));
}

}  // namespace
}  // namespace tv
