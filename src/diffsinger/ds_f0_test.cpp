#include "diffsinger/ds_f0.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tv {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;

// Builds a sung plan entry from a MIDI pitch, with one phoneme and no lyric.
DSNote note(int64_t pitch, int64_t frames) {
  return DSNote{{"a"}, frames, midiToHz(static_cast<double>(pitch)), ""};
}

TEST(FlatF0, EachNoteHoldsItsPitch) {
  std::vector<float> f0 = flatF0({note(60, 10), note(67, 20)}, 30);
  ASSERT_EQ(f0.size(), 30u);
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(f0[i], 261.62558f);
  for (int i = 10; i < 30; ++i) EXPECT_FLOAT_EQ(f0[i], 391.99544f);
}

TEST(BuildF0Expressive, OffsetPerFrameAndPhasePerNote) {
  Project p;
  p.Notes = {Note{60, 0, 1, "a", {}}, Note{72, 1, 1, "a", {}}};
  DSConfig cfg;
  cfg.SampleRate = 44100;
  cfg.HopSize = 4410;  // 0.1 s frames
  struct Call {
    int64_t pitch;
    bool hasPrev;
    double t, dur, phase;
  };
  std::vector<Call> calls;
  auto offset = [&](const Note& n, const Note* prev, double t, double dur, double phase) {
    calls.push_back({n.Pitch, prev != nullptr, t, dur, phase});
    // Lifts only the first note, by an octave, so both notes sound at 72.
    return n.Pitch == 60 ? 12.0 : 0.0;
  };
  // The plan fills 3 of the 5 frames asked for.
  std::vector<float> f0 = buildF0Expressive({note(60, 2), note(72, 1)}, p, 5, cfg, offset);
  // Two frames an octave up (the offset), one at 72, and two left-over frames repeating it.
  EXPECT_THAT(f0, ElementsAre(FloatNear(523.25f, 0.01f), FloatNear(523.25f, 0.01f),
                              FloatNear(523.25f, 0.01f), FloatNear(523.25f, 0.01f),
                              FloatNear(523.25f, 0.01f)));
  // One call for each sung frame and none for the two left over.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_FALSE(calls[0].hasPrev);
  // The second frame starts one hop in, 4410 / 44100 = 0.1 s, of a note lasting two hops.
  EXPECT_DOUBLE_EQ(calls[1].t, 0.1);
  EXPECT_DOUBLE_EQ(calls[1].dur, 0.2);
  EXPECT_TRUE(calls[2].hasPrev);
  // Note index 1 times 1.7.
  EXPECT_DOUBLE_EQ(calls[2].phase, 1.7);
  // A plan longer than the project's notes stops at the last note; no notes leaves zeros.
  EXPECT_THAT(buildF0Expressive({}, p, 3, cfg, offset), ElementsAre(0, 0, 0));
  // An absurd bend stops at the Nyquist frequency instead of reaching infinity.
  auto absurd = [](const Note&, const Note*, double, double, double) { return 1e4; };
  // Half of 44100 is 22050.
  EXPECT_THAT(buildF0Expressive({note(60, 2)}, p, 2, cfg, absurd), ElementsAre(22050, 22050));
}

TEST(PitchModelFrames, Conversions) {
  // 1.0 Hz is not above the threshold and gives 0, as does the fifth frame, which lies past the
  // end of the curve.
  EXPECT_THAT(f0ToMidiFrames({440, 1.0f, 0, 880}, 5),
              ElementsAre(FloatNear(69, 1e-4), 0, 0, FloatNear(81, 1e-4), 0));
  // The same holds for MIDI 1, and for values below it.
  EXPECT_THAT(midiFramesToF0(std::vector<float>{69, 0.5f, 1, -3, 81}),
              ElementsAre(FloatNear(440, 1e-3), 0, 0, 0, FloatNear(880, 1e-3)));
  NoteInfos infos = noteInfos({note(60, 10), note(61, 3)});
  EXPECT_THAT(infos.note_midi, ElementsAre(FloatNear(60, 1e-4), FloatNear(61, 1e-4)));
  EXPECT_THAT(infos.note_rest, ElementsAre(0, 0));
  EXPECT_THAT(infos.note_dur, ElementsAre(10, 3));
  EXPECT_EQ(infos.infos[1].Dur, 3);
}

}  // namespace
}  // namespace tv
