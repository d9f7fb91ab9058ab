/*
 * Runs the Silero model over speech with known silences and checks the segment boundaries, then
 * covers window counting, errors and the path search. spacedSpeech builds the signal together with
 * the times of its gaps, and expectSegmentsAroundGaps compares those times with the segments from
 * the network and from the energy detector. The search test changes the working directory and
 * TOLVARINE_VAD, and adds candidates from lower to higher priority.
 */
#include "analysis/vad.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "audio/wav.h"
#include "support/spoken.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

std::string sileroPath() { return (test::SourceDir() / "runtime/silero_vad.onnx").string(); }

// The real recording's voiced part (0.10 … 0.74 s) at 16 kHz, with silences of 0.5 s and 1 s
// between three copies and 0.3 s after the last. Returns the inserted gaps in seconds.
struct SpacedSpeech {
  std::vector<double> y16;
  std::vector<std::pair<double, double>> gaps;
};

// Gives nullopt when the speech is shorter than 10240 samples (0.64 s), which the calling test
// reports as a missing tool.
std::optional<SpacedSpeech> spacedSpeech() {
  const std::vector<double> y = test::SpokenVowels(16000);
  if (y.size() < 10240) return std::nullopt;
  const std::vector<double> voiced(y.begin(), y.begin() + 10240);
  SpacedSpeech s;
  for (double silence : {0.5, 1.0, 0.3}) {
    s.y16.insert(s.y16.end(), voiced.begin(), voiced.end());
    // This is the end of the copy just added, so the gaps come out as 0.64 to 1.14 s and 1.78 to
    // 2.78 s in a signal of 3.72 s.
    const double at = static_cast<double>(s.y16.size()) / 16000;
    s.gaps.push_back({at, at + silence});
    s.y16.insert(s.y16.end(), static_cast<size_t>(silence * 16000), 0.0);
  }
  s.gaps.pop_back();  // the tail is not a gap between segments
  return s;
}

void expectSegmentsAroundGaps(const std::vector<Segment>& segs,
                              const std::vector<std::pair<double, double>>& gaps) {
  // Two gaps need three segments; stopping here also keeps segs[k + 1] below in range.
  ASSERT_EQ(segs.size(), gaps.size() + 1);
  for (size_t k = 0; k < gaps.size(); ++k) {
    EXPECT_NEAR(segs[k].End, gaps[k].first, 0.1) << k;
    EXPECT_NEAR(segs[k + 1].Start, gaps[k].second, 0.1) << k;
  }
}

TEST(SileroVAD, SegmentsMatchInsertedSilences) {
  auto speech = spacedSpeech();
  ASSERT_TRUE(speech) << "espeak-ng is missing (scripts/setup installs it)";
  auto vad = LoadVAD(sileroPath());
  ASSERT_TRUE(vad) << vad.error().text();
  auto probs = vad->Prob(speech->y16);
  ASSERT_TRUE(probs) << probs.error().text();
  EXPECT_EQ(probs->size(), (speech->y16.size() + 511) / 512);
  EXPECT_EQ(vad->probs, *probs);
  // The minimum silence of 0.25 s is below the shortest gap of 0.5 s, and the minimum speech of
  // 0.15 s is below the 0.64 s copies, so neither limit should merge or drop a segment.
  const std::vector<Segment> segs = vad->Segments(16000, 0.5, 0.25, 0.15);
  expectSegmentsAroundGaps(segs, speech->gaps);
  // Speech fills 1.92 of 3.72 s, about 0.52, well inside the bounds.
  const double ratio = vad->SpeechRatio(0.5);
  EXPECT_GT(ratio, 0.3);
  EXPECT_LT(ratio, 0.8);
  // The state is reset at every call: the same audio gives the same probabilities.
  auto again = vad->Prob(speech->y16);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *probs);
  // The energy detector finds the same gaps.
  expectSegmentsAroundGaps(EnergySegments(speech->y16, 16000), speech->gaps);
}

TEST(SileroVAD, WindowsAndErrors) {
  auto vad = LoadVAD(sileroPath());
  ASSERT_TRUE(vad) << vad.error().text();
  auto two = vad->Prob(std::vector<double>(513, 0.0));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  for (double p : *two) EXPECT_LT(p, 0.5);
  auto empty = vad->Prob({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "音频为空");
  vad->Close();
  auto closed = vad->Prob(std::vector<double>(512, 0.0));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "VAD 未加载");
}

TEST(FindVAD, SearchOrder) {
  test::TempDir dir;
  test::ScopedChdir in(dir.path());
  unsetenv("TOLVARINE_VAD");
  // Holds only while the model folder has no vad/silero_vad.onnx either, since that is the last
  // candidate.
  EXPECT_EQ(FindVAD(), "");
  auto missing = LoadVAD("");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "找不到 silero_vad.onnx（放到 models/ 下，或用 TOLVARINE_VAD 指定）");
  test::WriteFile(dir.path() / "models/vad/silero_vad.onnx", "x");
  EXPECT_EQ(FindVAD(), "models/vad/silero_vad.onnx");
  test::WriteFile(dir.path() / "models/silero_vad.onnx", "x");
  EXPECT_EQ(FindVAD(), "models/silero_vad.onnx");
  std::filesystem::create_directories(dir.path() / "folder.onnx");
  setenv("TOLVARINE_VAD", "folder.onnx", 1);  // a folder is skipped
  EXPECT_EQ(FindVAD(), "models/silero_vad.onnx");
  setenv("TOLVARINE_VAD", sileroPath().c_str(), 1);
  EXPECT_EQ(FindVAD(), sileroPath());
}

}  // namespace
}  // namespace tv
