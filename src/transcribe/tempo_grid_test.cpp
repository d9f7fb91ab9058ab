#include "transcribe/tempo_grid.h"

#include <gtest/gtest.h>

#include <random>

namespace tv {
namespace {

// A melody of quarter notes, eighths and a dotted rhythm.
const std::vector<double> kMelodyBeats = {0, 1,   1.5, 2,  3,    4.5, 5,  6,
                                          8, 8.5, 9,   10, 11.5, 12,  14, 15};

// Onsets of beats at bpm from a first beat at lead seconds, each moved by up to jitter
// seconds as a sung onset is.
std::vector<double> onsetsAt(double bpm, double lead, double jitter, unsigned seed,
                             const std::vector<double>& beats = kMelodyBeats) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> wobble(-jitter, jitter);
  std::vector<double> out;
  for (double b : beats) out.push_back(lead + b * 60 / bpm + wobble(rng));
  return out;
}

TEST(EstimateTempo, FindsTheTempoOfSungOnsetsAtAnyPhase) {
  const struct {
    double bpm, lead;
  } cases[] = {{120, 0.5}, {96, 0.37}, {84, 1.2}, {150, 0.05}, {132, 2.0}};
  for (const auto& c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const auto got = EstimateTempo(onsetsAt(c.bpm, c.lead, 0.02, seed));
      ASSERT_TRUE(got);
      EXPECT_NEAR(*got, c.bpm, 1.0) << c.bpm << " seed " << seed;
    }
  }
}

TEST(EstimateTempo, ReadsFastSongsAtHalfSpeedAndNeedsFourOnsets) {
  // Quarter notes at 170 BPM lie on the eighth grid of 85, inside the searched octave.
  const auto fast = EstimateTempo(onsetsAt(170, 0.2, 0.005, 7, {0, 1, 2, 3, 5, 6, 7, 9, 10, 11}));
  ASSERT_TRUE(fast);
  EXPECT_NEAR(*fast, 85, 1.0);
  EXPECT_FALSE(EstimateTempo(std::vector<double>{0.5, 1, 1.5}));
}

TEST(GridShiftSec, MovesOnsetsOntoTheGrid) {
  EXPECT_NEAR(GridShiftSec(std::vector<double>{0.27, 0.52, 1.02, 1.27}, 0.25), -0.02, 1e-6);
  EXPECT_NEAR(GridShiftSec(std::vector<double>{0.22, 0.47, 0.97}, 0.25), 0.03, 1e-6);
  EXPECT_EQ(GridShiftSec({}, 0.25), 0);
}

TEST(SnapToGrid, RoundsStartsAndEndsWithoutOverlapOrZeroLength) {
  std::vector<Note> notes = {MakeNote(60, 0.9, 1.05, "a"), MakeNote(62, 2.1, 0.05, "b"),
                             MakeNote(64, 2.15, 1.0, "c"), MakeNote(65, -0.1, 0.2, "d")};
  SnapToGrid(std::span(notes).first(3), 0.25);
  EXPECT_DOUBLE_EQ(notes[0].Beat, 1.0);
  EXPECT_DOUBLE_EQ(notes[0].Length, 1.0);
  // A note shorter than a step keeps one step; the next one starting on the same step moves
  // a step later and shortens its neighbour instead of overlapping it.
  EXPECT_DOUBLE_EQ(notes[1].Beat, 2.0);
  EXPECT_DOUBLE_EQ(notes[1].Length, 0.25);
  EXPECT_DOUBLE_EQ(notes[2].Beat, 2.25);
  EXPECT_DOUBLE_EQ(notes[2].Length, 1.0);
  std::vector<Note> early = {notes[3]};
  SnapToGrid(early, 0.5);
  EXPECT_DOUBLE_EQ(early[0].Beat, 0);  // never before the song's start
  EXPECT_DOUBLE_EQ(early[0].Length, 0.5);
}

TEST(GridBeats, SixteenthsUntilTheyGetTooShort) {
  EXPECT_EQ(GridBeats(90), 0.25);
  EXPECT_EQ(GridBeats(125), 0.25);
  EXPECT_EQ(GridBeats(126), 0.5);
}

}  // namespace
}  // namespace tv
