/*
 * Tests the synthetic voice from the inside out: the pitch track on generated tones, then the
 * blending of one recording, then the whole tool on a small bank on disk. The tones have known
 * pitch and level, so expected frame counts, lags and peaks can be worked out by hand.
 */
#include "banktools/synthbank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/wav.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

std::vector<double> sine(double hz, double sec, int sr = 44100, double amp = 0.5) {
  std::vector<double> x(static_cast<size_t>(sec * sr));
  for (size_t i = 0; i < x.size(); ++i) x[i] = amp * std::sin(2 * std::numbers::pi * hz * i / sr);
  return x;
}

TEST(TrackF0, FollowsASineAndIgnoresSilence) {
  std::vector<double> f0 = trackF0(sine(200, 1), 44100);
  // (44100 − 1764) / 441 + 1 frames of 10 ms.
  ASSERT_EQ(f0.size(), 97u);
  // The period of 200 Hz is 220.5 samples, halfway between two whole lags, so either neighbour is
  // accepted: about 200.45 or 199.55 Hz.
  for (double f : f0) {
    ASSERT_TRUE(std::abs(f - 44100.0 / 220) < 1e-9 || std::abs(f - 44100.0 / 221) < 1e-9) << f;
  }
  for (double f : trackF0(std::vector<double>(44100, 0.0), 44100)) ASSERT_EQ(f, 0);
  EXPECT_TRUE(trackF0(sine(200, 0.039), 44100).empty());  // shorter than one 40 ms frame
  EXPECT_EQ(trackF0(sine(200, 0.04), 44100).size(), 1u);
  // At 8000 Hz 40 ms would be 320 samples, so the 512-sample minimum frame applies here.
  EXPECT_TRUE(trackF0(sine(200, 1, 8000), 8000).size() > 0);
}

TEST(TrackF0, SmoothsOverNeighbouringFrames) {
  // 300 ms of tone, silence, tone: frames straddling the gap lose their value only where
  // fewer than two voiced neighbours remain.
  std::vector<double> x = sine(300, 0.3);
  x.resize(x.size() + 44100 / 5, 0.0);
  std::vector<double> tail = sine(300, 0.3);
  x.insert(x.end(), tail.begin(), tail.end());
  std::vector<double> f0 = trackF0(x, 44100);
  EXPECT_NEAR(f0[5], 300, 3);
  // Frame 40 starts at 0.4 s, inside the silence from 0.3 to 0.5 s. Its neighbours up to two
  // frames away are silent as well, so smoothing has nothing to fill it with.
  EXPECT_EQ(f0[40], 0);
  EXPECT_NEAR(f0.back(), 300, 3);
}

TEST(SynthizeOne, BlendsTheSyntheticVoiceByMix) {
  std::vector<double> x = sine(220, 0.5);
  // Mix 0 or an empty input: unchanged.
  EXPECT_EQ(synthizeOne(x, 44100, 0), x);
  EXPECT_TRUE(synthizeOne({}, 44100, 0.5).empty());
  // Mix 1: voiced parts are the synthetic voice only, at 3 × the level, in phase with nothing
  // of the input; mix 0.5 keeps half of it.
  std::vector<double> full = synthizeOne(x, 44100, 1);
  std::vector<double> half = synthizeOne(x, 44100, 0.5);
  std::vector<double> over = synthizeOne(x, 44100, 7);  // limited to 1
  ASSERT_EQ(full.size(), x.size());
  EXPECT_EQ(over, full);
  const size_t mid = x.size() / 2;
  for (size_t i = mid; i < mid + 200; ++i) {
    // Both runs follow the same pitch and phase, so the generated part scales linearly with mix
    // and the half blend can be computed from the full one.
    EXPECT_NEAR(half[i], 0.5 * full[i] + 0.5 * x[i], 1e-12) << i;
  }
  double peak = 0;
  for (size_t i = mid; i < mid + 2000; ++i) peak = std::max(peak, std::abs(full[i]));
  // A sine of amplitude 0.5 has an RMS of about 0.354, so the voice peaks above 3 × 0.354 = 1.06.
  // The three harmonics' amplitudes sum to 1.28, the upper bound. synthizeOne does not limit the
  // result to full scale; the bank tool does that when writing.
  const double rms = 0.5 / std::sqrt(2.0);
  EXPECT_GT(peak, 3 * rms);
  EXPECT_LT(peak, 3 * rms * 1.28);
}

TEST(SynthizeOne, ARecordingWithOneVoicedFrameComesBackUnchanged) {
  // One 40 ms frame of tone: a single voiced frame is not enough to follow.
  std::vector<double> x = sine(220, 0.04);
  EXPECT_EQ(synthizeOne(x, 44100, 1), x);
  // A constant signal has no level once its mean is removed, so every frame is unvoiced.
  std::vector<double> quiet(44100, 0.001);
  EXPECT_EQ(synthizeOne(quiet, 44100, 1), quiet);
}

// A bank with one case for each path through the tool: an upper-case extension at another sample
// rate, a wav that cannot be read, files to carry over, one to leave behind and an empty
// subfolder.
class SynthizeBankTool : public ::testing::Test {
 protected:
  void SetUp() override {
    chdir_.emplace(dir_.path());
    fs::create_directories("src/sub");
    ASSERT_TRUE(WriteWAVFloat("src/a.wav", sine(220, 0.5), 44100));
    ASSERT_TRUE(WriteWAVFloat("src/B.WAV", sine(330, 0.5, 22050), 22050));
    test::WriteFile("src/broken.wav", "RIFF....WAVE");
    test::WriteFile("src/oto.ini", "a.wav=a,0,0,0,0,0\n");
    test::WriteFile("src/character.txt", "name=x\n");
    test::WriteFile("src/face.png", "png");
    test::WriteFile("src/notes.txt", "not copied");
  }
  test::TempDir dir_;
  // Declared after dir_ and so destroyed before it. It is optional because the change of directory
  // happens in SetUp.
  std::optional<test::ScopedChdir> chdir_;
};

TEST_F(SynthizeBankTool, WritesBlendedCopiesAndCarriesTheBankFilesOver) {
  testing::internal::CaptureStderr();
  // An empty destination selects the source name plus "-synth". The broken recording is counted,
  // yet the call still succeeds with the other two.
  auto written = SynthizeBank("src", "", 0.5, true);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->written, 2);
  EXPECT_EQ(written->failed, 1);
  EXPECT_EQ(written->firstFailure.rfind("broken.wav: ", 0), 0u) << written->firstFailure;
  EXPECT_NE(log.find("完成：2 个（失败 1）→ src-synth"), std::string::npos) << log;
  for (const char* name : {"a.wav", "B.WAV", "oto.ini", "character.txt", "face.png"}) {
    EXPECT_TRUE(fs::exists(fs::path("src-synth") / name)) << name;
  }
  EXPECT_FALSE(fs::exists("src-synth/notes.txt"));
  EXPECT_FALSE(fs::exists("src-synth/broken.wav"));
  auto b = ReadWAV("src-synth/B.WAV");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->SampleRate, 22050);
  double peak = 0;
  for (double v : b->Mono) peak = std::max(peak, std::abs(v));
  // The small margin allows for rounding when samples are stored in the file and read back.
  EXPECT_LE(peak, 0.98 + 1e-4);
}

TEST_F(SynthizeBankTool, RefusesBadMixesAndTheSourceAsDestination) {
  struct Case {
    const char* src;
    const char* dst;
    double mix;
    const char* error;
  } cases[] = {
      {"src", "out", 0, "mix 要在 (0, 1] 之间"},
      {"src", "out", 1.2, "mix 要在 (0, 1] 之间"},
      {"src", "out", std::nan(""), "mix 要在 (0, 1] 之间"},
      {"src", "src", 0.5, "输出目录不能和源目录相同（会覆盖原始采样）"},
      {"src", "./src/../src", 0.5, "输出目录不能和源目录相同（会覆盖原始采样）"},
      {"src/sub", "out", 0.5, "源目录没有 wav: src/sub"},
  };
  for (const Case& c : cases) {
    auto r = SynthizeBank(c.src, c.dst, c.mix, false);
    ASSERT_FALSE(r) << c.dst;
    EXPECT_EQ(r.error().text(), c.error);
  }
  // Only the failure is checked, since the message contains the system's own error text.
  EXPECT_FALSE(SynthizeBank("missing", "out2", 0.5, false));
}

}  // namespace
}  // namespace tv
