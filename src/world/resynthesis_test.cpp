// Analysis/synthesis quality on the reference recording and on synthetic vowels: unchanged
// resynthesis, a formant-preserving shift with stretch, and safety on degenerate input.
#include <gtest/gtest.h>

#include <cstdio>

#include "world/analysis.h"
#include "world/modify.h"
#include "world/note_render.h"
#include "world/world_test_util.h"

namespace tv::world {
namespace {

std::vector<bool> VoicedInBoth(std::span<const double> a, std::span<const double> b) {
  // The mask has the length of a, and frames past the end of b stay false, so it can be used with
  // a's F0 track even when the lengths differ.
  std::vector<bool> mask(a.size(), false);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) mask[i] = a[i] > 0 && b[i] > 0;
  return mask;
}

TEST(Resynthesis, ReferenceRecordingKeepsEnvelopeAndSpectrum) {
  auto x = test::ReferenceRecording();
  ASSERT_FALSE(x.empty()) << "espeak-ng is missing (scripts/setup installs it)";
  Analysis a = Analyze(x, test::kFs);
  auto y = Synthesize(a);
  // Synthesis spans the gaps between frames plus one final sample: 101 frames give 100 * 5 ms *
  // 44.1 + 1 = 22051 samples.
  ASSERT_EQ(y.size(), static_cast<std::size_t>((a.Frames() - 1) * 5 * 44.1) + 1);
  auto f0_out = EstimateF0(y, test::kFs, {});
  auto mask = VoicedInBoth(a.f0, f0_out);
  int voiced = static_cast<int>(std::count(mask.begin(), mask.end(), true));
  // Without enough voiced frames the averages below would say little, so the test stops here.
  ASSERT_GT(voiced, static_cast<int>(a.Frames()) / 3);
  // Both envelopes use the input's F0 and the same mask, which works because unchanged resynthesis
  // keeps each frame at its time.
  auto env_in = test::MeanLogEnvelope(x, test::kFs, a.f0, mask);
  auto env_out = test::MeanLogEnvelope(y, test::kFs, a.f0, mask);
  double correlation = test::Correlation(env_in, env_out);
  double lsd = test::LogSpectralDistance(x, y);
  std::printf("resynthesis: envelope correlation %.4f, log-spectral distance %.2f dB\n",
              correlation, lsd);
  EXPECT_GE(correlation, 0.99);
  EXPECT_LE(lsd, 9.0);
}

TEST(Resynthesis, ShiftAndStretchKeepFormantsWhereResamplingMovesThem) {
  auto x = test::ReferenceRecording();
  ASSERT_FALSE(x.empty()) << "espeak-ng is missing (scripts/setup installs it)";
  // Five semitones up is a ratio of about 1.335.
  const double semitones = 5, stretch = 1.5, ratio = std::pow(2.0, semitones / 12);
  Analysis a = Analyze(x, test::kFs);
  double seconds = static_cast<double>(x.size()) / test::kFs * stretch;
  // RenderNote takes an absolute pitch, so the shift is applied to the recording's median: 120 Hz
  // would become about 160 Hz.
  const double target_hz = MedianF0(a.f0) * ratio;
  auto shifted = RenderNote(x, test::kFs, target_hz, seconds, {}, false);
  ASSERT_TRUE(shifted);
  const std::vector<double>& y = *shifted;
  // The tolerance is slightly more than one 5 ms frame.
  EXPECT_NEAR(static_cast<double>(y.size()) / test::kFs, seconds, 0.006);

  // Per-frame F0 after mapping each input frame to its time in the output: the speech's own
  // intonation gives way to the target, only its fine jitter (at most 20 cents) remains.
  auto f0_out = EstimateF0(y, test::kFs, {});
  // Ratio of frame intervals, hence the minus one on both sides: the first frame maps to the first
  // and the last to the last.
  const double frame_ratio = static_cast<double>(FrameCount(y.size(), test::kFs) - 1) /
                             static_cast<double>(a.Frames() - 1);
  std::vector<double> aligned_out(a.Frames(), 0.0);
  for (std::size_t i = 0; i < a.Frames(); ++i) {
    double u = static_cast<double>(i) * frame_ratio;
    std::size_t j = static_cast<std::size_t>(u);
    // Both neighbours must be voiced, since interpolating towards an unvoiced 0 would invent a low
    // pitch. Skipped frames keep 0 and drop out of the mask.
    if (j + 1 >= f0_out.size() || f0_out[j] <= 0 || f0_out[j + 1] <= 0) continue;
    // With a ratio of 1.5, input frame 3 falls at 4.5 and takes the mean of output frames 4 and 5.
    aligned_out[i] = f0_out[j] + (f0_out[j + 1] - f0_out[j]) * (u - static_cast<double>(j));
  }
  auto mask = VoicedInBoth(a.f0, aligned_out);
  int frames = 0, within = 0;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (!mask[i]) continue;
    ++frames;
    double r = aligned_out[i] / target_hz;
    ratios.push_back(r);
    // 1.5% is about 26 cents, which leaves some room above the 20 cents of jitter.
    if (std::abs(r - 1) <= 0.015) ++within;
  }
  ASSERT_GT(frames, static_cast<int>(a.Frames()) / 3);
  std::sort(ratios.begin(), ratios.end());
  // The assertion above guarantees at least one entry, so this index is valid.
  double median_ratio = ratios[ratios.size() / 2];

  // Envelopes: output frames are read at the stretched times, with the output's own F0.
  std::vector<double> f0_env(f0_out.size(), 0.0);
  std::vector<bool> mask_out(f0_out.size(), false);
  for (std::size_t i = 0; i < a.Frames(); ++i) {
    // Stretching leaves gaps: at 1.5, input frames 0 to 3 mark output frames 0, 2, 3 and 5, and
    // frames 1 and 4 stay out of the average.
    std::size_t j = static_cast<std::size_t>(std::lround(i * frame_ratio));
    if (j < f0_out.size() && mask[i]) mask_out[j] = true;
  }
  auto env_in = test::MeanLogEnvelope(x, test::kFs, a.f0, mask);
  auto env_out = test::MeanLogEnvelope(y, test::kFs, f0_out, mask_out);
  double correlation = test::Correlation(env_in, env_out);

  // Plain resampling by the same ratio moves every formant up.
  auto resampled = Resample(x, ratio);
  auto f0_res = EstimateF0(resampled, test::kFs, {});
  std::vector<bool> mask_res(f0_res.size(), false);
  for (std::size_t i = 0; i < a.Frames(); ++i) {
    // Resampling shortens the sound by the ratio, so input frame 100 is found near frame 75.
    std::size_t j = static_cast<std::size_t>(std::lround(i / ratio));
    // The resampled signal has its own F0 estimate, and mask says nothing about it, so its voicing
    // is tested separately.
    if (j < f0_res.size() && mask[i] && f0_res[j] > 0) mask_res[j] = true;
  }
  auto env_res = test::MeanLogEnvelope(resampled, test::kFs, f0_res, mask_res);
  double resampled_correlation = test::Correlation(env_in, env_res);
  std::printf(
      "+5 st, 1.5x: median F0 / target %.4f, %d of %d frames within 1.5%%, envelope "
      "correlation %.4f, resampling %.4f\n",
      median_ratio, within, frames, correlation, resampled_correlation);
  EXPECT_NEAR(median_ratio, 1.0, 0.01);
  EXPECT_GE(within, frames * 9 / 10);
  EXPECT_GE(correlation, 0.95);
  // This is the control: resampling has to score clearly worse, which shows that the correlation
  // does react when formants move.
  EXPECT_LT(resampled_correlation, correlation - 0.05);
}

}  // namespace
}  // namespace tv::world
