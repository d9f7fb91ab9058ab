/*
 * Checks the pitch track code on synthetic tracks with known answers. Tracks are written as runs
 * of frames at a MIDI pitch, and the expected notes follow from frame counts. With a 10 ms hop at
 * 120 BPM one frame is 0.02 beats, so 20 leading silent frames put a note at beat 0.4.
 */
#include "analysis/f0_notes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tv {
namespace {

// The inverse of the conversion under test, with A4 = 440 Hz at MIDI 69.
float hzOf(double midi) { return static_cast<float>(440.0 * std::pow(2.0, (midi - 69) / 12)); }

// A track built from runs of (frames, MIDI pitch or 0 for unvoiced).
std::vector<float> track(std::initializer_list<std::pair<int, double>> runs) {
  std::vector<float> f0;
  for (auto [frames, midi] : runs) f0.insert(f0.end(), frames, midi > 0 ? hzOf(midi) : 0.0f);
  return f0;
}

TEST(MedianSmooth, WindowsAndEdges) {
  const std::vector<float> a = {5, 1, 4, 2, 3};
  EXPECT_EQ(medianSmooth(a, 2), a);  // too small a window
  EXPECT_EQ(medianSmooth(a, 6), a);  // longer than the track
  // Window 3: edges see two values and take the upper middle.
  EXPECT_EQ(medianSmooth(a, 3), (std::vector<float>{5, 4, 2, 3, 3}));
  // The first frame sees {5, 1, 4} and gives 4; the second sees {5, 1, 4, 2}, whose upper middle
  // is 4 as well.
  EXPECT_EQ(medianSmooth(a, 5), (std::vector<float>{4, 4, 3, 3, 3}));
}

TEST(MedianMidi, IgnoresLowFramesAndTakesUpperMiddle) {
  // Exactly 40 Hz is still unvoiced, so nothing is left to take a median of.
  EXPECT_EQ(medianMidi(std::vector<float>{0, 30, 40}), 0);
  const std::vector<float> f0 = {0, hzOf(60), hzOf(62), hzOf(64), hzOf(65)};
  // Four voiced frames remain, and index 4 / 2 = 2 of the sorted values is 64.
  EXPECT_NEAR(medianMidi(f0), 64, 1e-4);
}

struct NotesCase {
  const char* name;
  std::vector<float> f0;
  std::vector<Note> want;  // Pitch, Beat, Length compared
};

TEST(F0ToNotes, SegmentationAndMerging) {
  auto note = [](int64_t pitch, double beat, double length) {
    return Note{.Pitch = pitch, .Beat = beat, .Length = length, .Lyric = "a", .Pit = {}};
  };
  // The cases sit on both sides of each limit: note length, smoothing, look-ahead and merge gap.
  // Three deviating frames can never be the majority of a seven-frame window, but four can, so the
  // 64-frame case depends on the look-ahead instead.
  const std::vector<NotesCase> cases = {
      {"seven frames are too short", track({{20, 0}, {7, 60}, {20, 0}}), {}},
      {"eight frames make a note", track({{20, 0}, {8, 60}, {20, 0}}), {note(60, 0.4, 0.16)}},
      {"a three-frame deviation is smoothed away",
       track({{20, 0}, {30, 60}, {3, 64}, {30, 60}, {20, 0}}),
       {note(60, 0.4, 1.26)}},
      {"a four-frame deviation is absorbed by the look-ahead",
       track({{20, 0}, {30, 60}, {4, 64}, {30, 60}, {20, 0}}),
       {note(60, 0.4, 1.28)}},
      {"a new steady pitch is a new note",
       track({{20, 0}, {30, 60}, {30, 64}, {20, 0}}),
       {note(60, 0.4, 0.6), note(64, 1.0, 0.6)}},
      {"five unvoiced frames (0.1 beat) merge",
       track({{20, 0}, {30, 60}, {5, 0}, {30, 60}, {20, 0}}),
       {note(60, 0.4, 1.3)}},
      {"ten unvoiced frames (0.2 beat) stay apart",
       track({{20, 0}, {30, 60}, {10, 0}, {30, 60}, {20, 0}}),
       {note(60, 0.4, 0.6), note(60, 1.2, 0.6)}},
      {"0.5 s from frame 100 is beat 2, one beat long",
       track({{100, 0}, {50, 67}, {20, 0}}),
       {note(67, 2, 1)}},
      {"a slow glide ends once it has left the base",
       [] {
         std::vector<float> f0(20, 0.0f);
         // At 0.06 semitones per frame, frame 14 is 0.84 from the base and stays, while frame 15
         // is 0.90 away and starts a new note. That gives six notes of 15 frames, 0.3 beats each,
         // and a last one of 10. The first note's median is 60.42, hence pitch 60; the second
         // starts at 60.9 and has a median of 61.32.
         for (int i = 0; i < 100; ++i) f0.push_back(hzOf(60 + 0.06 * i));
         f0.insert(f0.end(), 20, 0.0f);
         return f0;
       }(),
       {note(60, 0.4, 0.3), note(61, 0.7, 0.3), note(62, 1.0, 0.3), note(63, 1.3, 0.3),
        note(64, 1.6, 0.3), note(65, 1.9, 0.3), note(66, 2.2, 0.2)}},
  };
  for (const NotesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Note> got = F0ToNotes(c.f0, 10, 120);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Pitch, c.want[i].Pitch) << i;
      // Beats and lengths come from floating-point products, so they are compared with a
      // tolerance, while pitches are integers and must match exactly.
      EXPECT_NEAR(got[i].Beat, c.want[i].Beat, 1e-9) << i;
      EXPECT_NEAR(got[i].Length, c.want[i].Length, 1e-9) << i;
      EXPECT_EQ(got[i].Lyric, "a");
      EXPECT_TRUE(got[i].Pit.empty());
    }
  }
}

TEST(F0ToNotes, NothingFromEmptyTracksOrBadTempo) {
  const std::vector<float> tone = track({{50, 60}});
  EXPECT_TRUE(F0ToNotes({}, 10, 120).empty());
  EXPECT_TRUE(F0ToNotes(tone, 10, 0).empty());
  EXPECT_TRUE(F0ToNotes(tone, 10, -5).empty());
  EXPECT_TRUE(F0ToNotes(track({{50, 0}}), 10, 120).empty());
  // The control: the same tone does give a note once the tempo is valid.
  EXPECT_EQ(F0ToNotes(tone, 10, 120).size(), 1u);
}

TEST(F0ToNotes, NonFiniteFramesEndWithoutHanging) {
  std::vector<float> f0 = track({{20, 60}});
  // NaN counts as unvoiced. Infinity counts as voiced, but its distance to itself is NaN, so such
  // a frame fails to match even its own base; the segment loop has to step past it or it would
  // never end.
  f0.insert(f0.end(), 10, std::nanf(""));
  f0.insert(f0.end(), 10, INFINITY);
  const std::vector<Note> got = F0ToNotes(f0, 10, 120);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].Pitch, 60);
}

}  // namespace
}  // namespace tv
