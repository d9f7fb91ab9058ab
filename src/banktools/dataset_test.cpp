// The dataset maker's trimming, PCM reading, phonemes and preconditions (the end-to-end run
// on the test bank is in the command-line tests).
#include "banktools/dataset.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "bank/active_bank.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

TEST(Dataset, TrimSilenceKeepsTwentyMillisecondsOfMargin) {
  // The peak is 1.0, so the threshold is 0.01: the kept sound runs from 3000 to 6000 and the 0.001
  // at 7000 counts as silence.
  std::vector<double> x(10000, 0.0);
  x[3000] = 0.5;
  x[3001] = -1.0;
  x[6000] = 0.02;
  x[7000] = 0.001;  // below 1 % of the peak
  auto y = trimSilence(x, 0.01);
  ASSERT_EQ(y.size(), (6000 + 882) - (3000 - 882) + 1u);
  // The margin puts the first loud sample at index 3000 - 2118.
  EXPECT_EQ(y[882], 0.5);
  std::vector<double> zeros(500, 0.0);
  EXPECT_EQ(trimSilence(zeros, 0.01), zeros);  // a threshold of 0 is reached everywhere
  EXPECT_TRUE(trimSilence({}, 0.01).empty());
  std::vector<double> edge(1000, 0.0);
  edge[10] = 1;
  // Only 10 samples come before the peak, so the start stops at 0; the end is 10 + 882, which
  // gives 893 samples.
  EXPECT_EQ(trimSilence(edge, 0.01).size(), 10 + 882u + 1);
}

TEST(Dataset, PcmAndPhonemes) {
  // Two stereo frames and a stray byte. The right channel's 0x1111 must not show up, and the ninth
  // byte is dropped.
  const uint8_t pcm[] = {0x00, 0x80, 0x11, 0x11, 0xFF, 0x7F, 0x00, 0x00, 0x01};
  EXPECT_EQ(pcmToFloat64(pcm), (std::vector<double>{-1.0, 32767 / 32768.0}));
  EXPECT_EQ(dsPhonemesOf("ka"), (std::vector<std::string>{"k", "a"}));
  EXPECT_EQ(dsPhonemesOf("shi"), (std::vector<std::string>{"sh", "i"}));
  EXPECT_EQ(dsPhonemesOf("tsu"), (std::vector<std::string>{"ts", "u"}));
  EXPECT_EQ(dsPhonemesOf("o"), (std::vector<std::string>{"o"}));
  EXPECT_EQ(dsPhonemesOf("xyz"), (std::vector<std::string>{"a"}));
}

TEST(Dataset, PreconditionsStopBeforeRendering) {
  test::TempDir tmp;
  // Clears the process-wide bank, so the bank check fails before the renderer's state is asked
  // for.
  SetActiveBank(nullptr);
  auto none = MakeDataset((tmp.path() / "ds").string(), 3, 7);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "没有加载 UTAU 声库");
  EXPECT_TRUE(fs::is_empty(tmp.path() / "ds" / "wavs"));
  auto zero = MakeDataset((tmp.path() / "ds0").string(), 0, 7);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().text(), "count 必须 > 0");
}

}  // namespace
}  // namespace tv
