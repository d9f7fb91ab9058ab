#include "diffsinger/pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "audio/f0.h"
#include "diffsinger/test_bank.h"

namespace tv {
namespace {

using ::testing::HasSubstr;

Project phrase(std::vector<std::pair<int64_t, std::string>> notes, double beats = 1) {
  Project p;
  double beat = 0;
  for (auto& [pitch, lyric] : notes) {
    Note n;
    n.Pitch = pitch;
    n.Beat = beat;
    n.Length = beats;
    n.Lyric = lyric;
    p.Notes.push_back(n);
    beat += beats;
  }
  return p;
}

std::unique_ptr<DSPipeline> load(const test::DSBankFixture& bank) {
  auto pipe = LoadDSPipeline(bank.bank());
  EXPECT_TRUE(pipe) << pipe.error().text();
  return pipe ? std::move(*pipe) : nullptr;
}

TEST(DSPipeline, SingsTheNotesAtTheirPitch) {
  test::DSBankFixture bank;
  auto pipe = load(bank);
  ASSERT_TRUE(pipe);
  auto samples = pipe->Synthesize(phrase({{60, "你"}, {62, "好"}, {64, "世"}, {65, "界"}}), 0.5);
  ASSERT_TRUE(samples) << samples.error().text();
  EXPECT_EQ(samples->size(), 4u * 43 * 512);
  for (int i = 0; i < 4; ++i) {
    std::span<const double> mid(samples->data() + i * 43 * 512 + 8000, 4096);
    double hz = EstimateF0(mid, 44100);
    EXPECT_NEAR(hz, 440 * std::pow(2, (std::vector{60, 62, 64, 65}[i] - 69) / 12.0), 3) << i;
  }
}

}  // namespace
}  // namespace tv
