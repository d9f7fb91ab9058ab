#include "analysis/stt_frontend.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tv {
namespace {

TEST(PoveyWindow, ShapeAndEnds) {
  const std::vector<double> w = poveyWindow(400);
  ASSERT_EQ(w.size(), 400u);
  EXPECT_EQ(w.front(), 0);
  EXPECT_NEAR(w.back(), 0, 1e-12);
  EXPECT_NEAR(w[100], std::pow(0.5 - 0.5 * std::cos(2 * M_PI * 100 / 399), 0.85), 1e-12);
  EXPECT_GT(w[199], 0.999);
}

TEST(KaldiFilterbank, TrianglesOnTheKaldiMelScale) {
  const auto filters = kaldiFilterbank(16000, 512, 80, 20, 8000);
  ASSERT_EQ(filters.size(), 80u);
  for (const auto& band : filters) {
    ASSERT_EQ(band.size(), 257u);
    double peak = 0;
    for (double v : band) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 1);
      peak = std::max(peak, v);
    }
    EXPECT_GT(peak, 0.3);  // every band catches at least one bin
  }
  // Bin 0 (0 Hz) lies below 20 Hz, so no band weights it; bin 256 (8000 Hz) is a right edge.
  for (const auto& band : filters) {
    EXPECT_EQ(band[0], 0);
    EXPECT_EQ(band[256], 0);
  }
  // A bin exactly on a band centre has weight 1 there: check by construction of one band.
  const auto one = kaldiFilterbank(16000, 512, 1, 0, 16000 * 700.0 / 1127);
  double centreMel = 1127 * std::log(1 + (16000 * 700.0 / 1127) / 700) / 2;
  for (int i = 0; i <= 256; ++i) {
    const double m = 1127 * std::log(1 + i * 16000.0 / 512 / 700);
    const double want = m < centreMel ? m / centreMel : std::max(0.0, 2 - m / centreMel);
    EXPECT_NEAR(one[0][i], i == 0 ? 0 : want, 1e-9) << i;
  }
}

TEST(KaldiFbankFrame, SilenceAndToneEnergy) {
  const auto filters = kaldiFilterbank(16000, 512, 80, 20, 8000);
  // A constant frame is all mean: nothing survives, every band is ln(1e-10).
  const std::vector<float> flat = kaldiFbankFrame(std::vector<double>(400, 0.3), filters, 512);
  ASSERT_EQ(flat.size(), 80u);
  for (float v : flat) EXPECT_NEAR(v, std::log(1e-10), 1e-4);
  // A 1 kHz tone puts its largest energy in the band whose centre is nearest 1 kHz.
  std::vector<double> tone(400);
  for (int i = 0; i < 400; ++i) tone[i] = 0.5 * std::sin(2 * M_PI * 1000 * i / 16000);
  const std::vector<float> bands = kaldiFbankFrame(tone, filters, 512);
  const size_t best = std::max_element(bands.begin(), bands.end()) - bands.begin();
  const double melLow = 1127 * std::log(1 + 20 / 700.0);
  const double delta = (1127 * std::log(1 + 8000 / 700.0) - melLow) / 81;
  const double centreHz = 700 * (std::exp((melLow + (best + 1) * delta) / 1127) - 1);
  EXPECT_NEAR(centreHz, 1000, 60);
}

TEST(KaldiFbank, FrameAndLFRCounts) {
  struct Case {
    size_t samples, frames, lfr;
  };
  for (Case c : {Case{399, 0, 0}, Case{400, 1, 1}, Case{1600, 8, 2}, Case{160000, 998, 167}}) {
    const auto frames = kaldiFbank(std::vector<double>(c.samples, 0.0));
    EXPECT_EQ(frames.size(), c.frames) << c.samples;
    const auto lfr = applyLFR(frames, kLFRWindow, kLFRShift);
    EXPECT_EQ(lfr.size(), c.lfr) << c.samples;
    for (const auto& f : lfr) EXPECT_EQ(f.size(), static_cast<size_t>(kLFRWidth));
  }
}

TEST(ApplyLFR, PaddingAndStacking) {
  std::vector<std::vector<float>> x;
  for (int i = 0; i < 8; ++i) x.push_back({static_cast<float>(i)});
  EXPECT_EQ(applyLFR(x, 1, 6), x);
  EXPECT_TRUE(applyLFR({}, 7, 6).empty());
  const auto out = applyLFR(x, 7, 6);
  ASSERT_EQ(out.size(), 2u);
  // Three copies of frame 0 in front, three of frame 7 behind.
  EXPECT_EQ(out[0], (std::vector<float>{0, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(out[1], (std::vector<float>{3, 4, 5, 6, 7, 7, 7}));
  EXPECT_TRUE(applyLFR({{1}}, 8, 6).empty());  // too few padded frames for an even window
}

TEST(ParseCMVN, StopsAtTheFirstBadPiece) {
  EXPECT_EQ(parseCMVN("1,2.5, -3 ,+4e1"), (std::vector<float>{1, 2.5, -3, 40}));
  EXPECT_EQ(parseCMVN("1,2,x,4"), (std::vector<float>{1, 2}));
  EXPECT_EQ(parseCMVN("1,,2"), (std::vector<float>{1}));
  EXPECT_TRUE(parseCMVN("").empty());
  EXPECT_EQ(parseCMVN("1e39,2"), std::vector<float>{});  // out of float range
}

TEST(ParseTokens, LinesIdsAndSpecials) {
  const Vocabulary v = parseTokens(
      "<blk> 0\r\n<|zh|> 3\na b 7\nnospace\nbad x\n\u2581hi 2\n-1 -1\n<|> 4\nlate 2\nhuge "
      "99999999999\n");
  ASSERT_EQ(v.tokens.size(), 8u);
  EXPECT_EQ(v.tokens[0], "<blk>");
  EXPECT_EQ(v.tokens[2], "late");  // later lines overwrite earlier ones
  EXPECT_EQ(v.tokens[3], "<|zh|>");
  EXPECT_EQ(v.tokens[4], "<|>");
  EXPECT_EQ(v.tokens[7], "a b");
  EXPECT_EQ(v.specials, (std::set<std::string>{"<|zh|>", "<|>"}));
  EXPECT_TRUE(parseTokens("").tokens.empty());
}

// Scores [T, V] whose best id per step is the given sequence.
std::vector<float> scoresFor(const std::vector<int>& ids, size_t vocab) {
  std::vector<float> s(ids.size() * vocab, 0.0f);
  for (size_t t = 0; t < ids.size(); ++t) s[t * vocab + ids[t]] = 1.0f;
  return s;
}

TEST(CTCGreedyDecode, CollapsesBlanksAndSpecials) {
  Vocabulary v = parseTokens("<blank> 0\n\u2581hello 1\n\u2581world 2\n<|en|> 3\nx 5\n 6\n");
  struct Case {
    std::vector<int> ids;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{5, 5, 0, 5}, "xx"}, {{5, 5, 5}, "x"}, {{3, 1, 1, 0, 2}, "hello world"},
      {{0, 0}, ""},         {{4, 6, 5}, "x"},  // an empty token text and an id with no text print
                                               // nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ctcGreedyDecode(scoresFor(c.ids, 7), c.ids.size(), 7, v.tokens, v.specials), c.want);
  }
  // Ids past the vocabulary are never printed.
  EXPECT_EQ(ctcGreedyDecode(scoresFor({9, 5}, 10), 2, 10, v.tokens, v.specials), "x");
  // Ties go to the first id.
  EXPECT_EQ(ctcGreedyDecode(std::vector<float>{0, 0, 0, 0, 0, 0}, 1, 6, v.tokens, v.specials), "");
}

}  // namespace
}  // namespace tv
