#include "analysis/record_notes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "analysis/test_models.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

class RecordToNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TOLVARINE_VAD");
    unsetenv("TOLVARINE_MODELS");
    setenv("TOLVARINE_ORT", (test::SourceDir() / "runtime/libonnxruntime.so").c_str(), 1);
  }
  test::TempDir dir;
  const std::string rmvpe = test::AnalysisModel("rmvpe.onnx");
};

TEST_F(RecordToNotesTest, RefusesShortAndSilentTakes) {
  test::ScopedChdir in(dir.path());
  RecordedNotes tooShort = RecordToNotes(std::vector<double>(2205, 0.5), 44100, rmvpe, 120);
  ASSERT_FALSE(tooShort.Err);
  EXPECT_EQ(tooShort.Err.error().text(), "录音太短（不足 0.1 秒）");
  RecordedNotes quiet =
      RecordToNotes(test::ToneBetween(44100, 1, 0, 1, 262.5, 0.005), 44100, rmvpe, 120);
  ASSERT_FALSE(quiet.Err);
  EXPECT_EQ(quiet.Err.error().text(), "几乎没有声音（峰值 0.005）");
  RecordedNotes noModel =
      RecordToNotes(test::ToneBetween(44100, 1, 0, 1), 44100, dir / "none.onnx", 120);
  ASSERT_FALSE(noModel.Err);
  EXPECT_TRUE(noModel.Err.error().text().starts_with("模型不存在: ")) << noModel.Err.error().text();
}

TEST_F(RecordToNotesTest, TrimsSilenceAndShiftsNotesBack) {
  test::ScopedChdir in(dir.path());  // no VAD model: the energy detector alone
  RecordedNotes got = RecordToNotes(test::ToneBetween(44100, 4, 1.0, 2.0), 44100, rmvpe, 120);
  ASSERT_TRUE(got.Err) << got.Err.error().text();
  // 0.85 s … 2.15 s is kept: 1.3 s of 10 ms frames.
  EXPECT_EQ(got.F0.size(), 131u);
  ASSERT_EQ(got.Notes.size(), 1u);
  EXPECT_EQ(got.Notes[0].Pitch, 60);
  // The tone starts 0.15 s into the kept part; 0.85 s of lead makes it 1.0 s = beat 2.
  EXPECT_NEAR(got.Notes[0].Beat, 2.0, 0.05);
  EXPECT_NEAR(got.Notes[0].Length, 2.0, 0.15);  // the 64 ms analysis window widens it
}

TEST_F(RecordToNotesTest, ShortSilencesAreKept) {
  test::ScopedChdir in(dir.path());
  // 0.1 s of silence at each end: 0.2 s removed at most, not worth trimming.
  RecordedNotes got = RecordToNotes(test::ToneBetween(44100, 1.2, 0.1, 1.1), 44100, rmvpe, 120);
  ASSERT_TRUE(got.Err) << got.Err.error().text();
  EXPECT_EQ(got.F0.size(), 121u);
  ASSERT_EQ(got.Notes.size(), 1u);
  EXPECT_NEAR(got.Notes[0].Beat, 0.2, 0.05);
}

TEST_F(RecordToNotesTest, WithTheRealVADAndNoNotes) {
  test::ScopedChdir in(dir.path());
  setenv("TOLVARINE_VAD", (test::SourceDir() / "runtime/silero_vad.onnx").c_str(), 1);
  // A click train is loud but too short for the pitch network to hold a note.
  std::vector<double> clicks(44100, 0.0);
  for (size_t i = 0; i < clicks.size(); i += 11025) clicks[i] = 0.9;
  RecordedNotes got = RecordToNotes(clicks, 44100, rmvpe, 120);
  ASSERT_FALSE(got.Err);
  EXPECT_EQ(got.Err.error().text(), "没检测到音符");
  EXPECT_FALSE(got.F0.empty());
}

TEST(FindRMVPE, SearchOrder) {
  test::TempDir dir;
  test::ScopedChdir in(dir.path());
  unsetenv("TOLVARINE_MODELS");
  EXPECT_EQ(FindRMVPE(), "");
  test::WriteFile(dir.path() / "resamplers/rmvpe.onnx", "x");
  EXPECT_EQ(FindRMVPE(), "resamplers/rmvpe.onnx");
  test::WriteFile(dir.path() / "models/rmvpe/rmvpe.onnx", "x");
  EXPECT_EQ(FindRMVPE(), "models/rmvpe/rmvpe.onnx");
  fs::create_directories(dir.path() / "models/rmvpe.onnx");  // a folder does not count
  EXPECT_EQ(FindRMVPE(), "models/rmvpe/rmvpe.onnx");
  test::WriteFile(dir.path() / "mine/rmvpe.onnx", "x");
  setenv("TOLVARINE_MODELS", "mine", 1);
  EXPECT_EQ(FindRMVPE(), "mine/rmvpe.onnx");
}

}  // namespace
}  // namespace tv
