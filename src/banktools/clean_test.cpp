// Cleaning: the high-pass, the noise reduction and the normalisation on real WAV folders.
#include "banktools/clean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio/wav.h"
#include "banktools/denoise.h"
#include "banktools/highpass.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Each sample's phase comes from its index, so the result is the same on each call. A file written
// at another rate than sr keeps its peak but sounds at another pitch.
std::vector<double> sine(double hz, double amp, std::size_t n, int sr = 44100) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = amp * std::sin(2 * M_PI * hz * i / sr);
  return x;
}

// from skips the start, where a filter is still settling. It must be below x.size(), since the
// divisor is the number of samples left.
double rms(std::span<const double> x, std::size_t from = 0) {
  double s = 0;
  for (std::size_t i = from; i < x.size(); ++i) s += x[i] * x[i];
  return std::sqrt(s / static_cast<double>(x.size() - from));
}

TEST(HighPass, CutsRumbleKeepsVoiceAndPassesOutOfRangeCutoffs) {
  auto low = sine(20, 0.5, 44100), voice = sine(1000, 0.5, 44100);
  HighPass(low, 44100, 90);
  HighPass(voice, 44100, 90);
  // Skipping 4410 samples leaves out the first 100 ms. log2(90 / 20) is about 2.2 octaves, and two
  // sections give about (20 / 90)^4 = 0.0024 of the input, well under the 0.01 allowed.
  EXPECT_LT(rms(low, 4410), 0.5 / std::sqrt(2.0) * 0.01);  // 20 Hz is over two octaves down
  EXPECT_NEAR(rms(voice, 4410), 0.5 / std::sqrt(2.0), 0.01);
  // 30000 lies above half the rate (22050), and the other two are not positive. The pass-through
  // has b0 = 1 and zeros elsewhere, so the samples can be compared exactly.
  for (double cutoff : {30000.0, 0.0, -5.0}) {
    auto x = sine(50, 0.5, 1000);
    auto y = x;
    HighPass(y, 44100, cutoff);
    EXPECT_EQ(x, y) << cutoff;
  }
}

TEST(Denoise, ReducesSteadyNoiseAndLeavesTheTailSilent) {
  // 4095 samples: four frames, the last 511 samples untouched by any frame.
  std::vector<double> x(4095, 0.1);
  // (4095 - 2048) / 512 + 1 gives 4 frames; the last starts at 1536 and ends at 3583, so index
  // 3584 is the first one untouched.
  auto y = Denoise(x, 44100, 1, 0.08);
  ASSERT_EQ(y.size(), x.size());
  for (std::size_t i = 4095 - 511; i < y.size(); ++i) ASSERT_EQ(y[i], 0) << i;
  // Noise with a tone over part of it: the quiet frames set the floor.
  std::vector<double> noisy(44100);
  unsigned seed = 7;
  for (double& v : noisy) {
    // Unsigned wrap-around keeps this repeatable. The top 24 bits scaled to 0..1, less a half and
    // times 0.02, give values from -0.01 up to 0.01.
    seed = seed * 1664525u + 1013904223u;
    v = 0.02 * (static_cast<double>(seed >> 8) / (1u << 24) - 0.5);
  }
  auto clean = Denoise(noisy, 44100, 2, 0.08);
  // This stretch lies inside the region where four frames overlap, so neither the thin start nor
  // the silent tail can flatter the result.
  EXPECT_LT(rms(std::span(clean).subspan(4096, 30000)),
            0.5 * rms(std::span(noisy).subspan(4096, 30000)));
  // One sample short of a frame, then a strength of zero: both must return the input bit for bit.
  auto short_input = std::vector<double>(2047, 0.3);
  EXPECT_EQ(Denoise(short_input, 44100, 1, 0.08), short_input);
  EXPECT_EQ(Denoise(noisy, 44100, 0, 0.08), noisy);
}

TEST(CleanBank, NormalisesFilesIntoANewFolder) {
  test::TempDir dir;
  const fs::path src = dir.path() / "bank";
  fs::create_directories(src);
  ASSERT_TRUE(WriteWAVMono((src / "quiet.wav").string(), sine(440, 0.1, 22050), 44100));
  ASSERT_TRUE(WriteWAVMono((src / "loud.WAV").string(), sine(440, 0.95, 22050), 22050));
  test::WriteFile(src / "oto.ini", "quiet.wav=a,0,0,0,0,0\n");
  test::WriteFile(src / "bad.wav", "nope");
  // Cutoff and strength of 0 switch both filters off, so the peaks below show the normalisation
  // alone. The empty destination selects the "-hp" folder.
  auto n = CleanBank(src.string(), "", 0, 0, false);
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(n->written, 2);
  // The broken file makes the run a failure, after the others are written.
  Status outcome = n->Outcome();
  ASSERT_FALSE(outcome);
  // The total is 3, not 4: oto.ini is not a WAV and is not counted, while bad.wav is.
  EXPECT_EQ(outcome.error().text(),
            "1 个文件失败（共 3 个），第一个: bad.wav: 文件太小: " + (src / "bad.wav").string());
  const fs::path dst = dir.path() / "bank-hp";
  EXPECT_FALSE(fs::exists(dst / "oto.ini"));
  auto peak = [](const fs::path& p) {
    auto wav = ReadWAV(p.string());
    double m = 0;
    for (double v : wav->Mono) m = std::max(m, std::abs(v));
    return std::pair(m, wav->SampleRate);
  };
  auto [quiet_peak, quiet_rate] = peak(dst / "quiet.wav");
  EXPECT_NEAR(quiet_peak, 0.15, 0.002);  // raised at most 1.5 times
  auto [loud_peak, loud_rate] = peak(dst / "loud.WAV");
  // 0.95 is brought down to 0.85, a gain of about 0.89; the 1.5 limit matters just for quiet files
  // such as the 0.1 one.
  EXPECT_NEAR(loud_peak, 0.85, 0.002);
  EXPECT_EQ(loud_rate, 22050);

  // The detour through x/.. names the source folder in another spelling, which a plain string
  // comparison would miss.
  auto same = CleanBank(src.string(), (dir.path() / "x" / ".." / "bank").string(), 90, 0, false);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().text(), "输出目录不能和源目录相同");
  EXPECT_FALSE(
      CleanBank((dir.path() / "missing").string(), (dir.path() / "out").string(), 90, 0, false));
}

}  // namespace
}  // namespace tv
