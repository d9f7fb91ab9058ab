/*
 * Checks the step from notes to whole mel frames without any model, using a six-symbol dictionary
 * built in memory. The tests follow a project downwards: a length becomes frames, notes become a
 * plan with rests, a plan becomes durations for its phonemes by rule or from predictions, and
 * phonemes become ids. Expected frame counts are worked out for 44100 Hz and a hop of 512.
 */
#include "diffsinger/ds_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace tv {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

DSPhonemeDict dict() {
  DSPhonemeDict d;
  for (const char* s : {"SP", "AP", "k", "n", "a", "i"}) {
    // The size before the push is the new symbol's position, so ids run from SP = 0 to i = 5 and
    // Index agrees with Symbols.
    d.Index[s] = static_cast<int64_t>(d.Symbols.size());
    d.Symbols.push_back(s);
  }
  // SP and AP have no type here; the duration rule must still treat AP as a silence, as its
  // 10-frame case expects.
  d.Types = {{"a", "vowel"}, {"i", "vowel"}, {"k", "stop"}, {"n", "nasal"}};
  d.Entries = {{"ka", {"k", "a"}}, {"na", {"n", "a"}}};
  d.MaxLen = 2;
  return d;
}

DSNote note(std::vector<std::string> phonemes, int64_t frames) {
  return DSNote{std::move(phonemes), frames, 440, ""};
}

TEST(NoteFrames, RoundsAndNeverDropsBelowOne) {
  DSConfig cfg;  // 44100 Hz, hop 512
  // One beat at 0.5 s is 0.5 × 44100 / 512 = 43.07 frames, so 43. Zero, negative and NaN input
  // must give 1, and a huge length must stop at 10^12 instead of overflowing the integer.
  struct Case {
    double beats, spb;
    int64_t frames;
  } cases[] = {{1, 0.5, 43}, {2, 0.5, 86},  {0.001, 0.5, 1}, {0, 0.5, 1},
               {-3, 0.5, 1}, {NAN, 0.5, 1}, {1, NAN, 1},     {1e300, 1, 1000000000000}};
  for (const Case& c : cases) EXPECT_EQ(noteFrames(c.beats, c.spb, cfg), c.frames) << c.beats;
}

TEST(PlanNotes, SilenceForUnknownLyrics) {
  DSConfig cfg;
  Project p;
  p.Notes = {Note{60, 0, 1, "ka", {}}, Note{69, 1, 2, "zzz", {}}};
  DSPlan plan = planNotes(cfg, dict(), p, 0.5);
  ASSERT_EQ(plan.notes.size(), 2u);
  EXPECT_THAT(plan.notes[0].Phonemes, ElementsAre("k", "a"));
  EXPECT_THAT(plan.notes[1].Phonemes, ElementsAre("SP"));
  // A lyric the dictionary lacks is sung as silence but stays a note of the track, so it keeps its
  // 86 frames and is not flagged as a rest.
  EXPECT_FALSE(plan.notes[1].Rest);
  EXPECT_EQ(plan.notes[0].Frames, 43);
  EXPECT_EQ(plan.notes[1].Frames, 86);
  EXPECT_EQ(plan.totalFrames, 129);
  EXPECT_NEAR(plan.notes[0].PitchHz, 261.6256, 1e-3);
  EXPECT_DOUBLE_EQ(plan.notes[1].PitchHz, 440);
  EXPECT_EQ(plan.notes[1].Lyric, "zzz");
}

// Every note starts on the frame nearest its beat: a late first note and a gap get rests of
// "SP" (holding the pitch around them); an overlapping note follows the previous one.
TEST(PlanNotes, RestsKeepEveryNoteOnItsBeat) {
  DSConfig cfg;  // 44100 Hz, hop 512: 86.13 frames a second
  Project p;
  p.Notes = {Note{60, 1.5, 1, "ka", {}}, Note{62, 2.5, 0.5, "na", {}}, Note{64, 4.25, 1, "ka", {}},
             Note{65, 5, 1, "na", {}}};  // the last overlaps
  const double spb = 0.5;
  DSPlan plan = planNotes(cfg, dict(), p, spb);
  // Rounds the absolute time, so errors do not add up from note to note: beats 1.5, 2.5, 4.25 and
  // 5.25 land on frames 65, 108, 183 and 226.
  auto frameAt = [](double beat) { return std::llround(beat * 0.5 * 44100 / 512); };
  std::vector<int64_t> starts;
  std::vector<bool> rests;
  int64_t at = 0;
  for (const DSNote& n : plan.notes) {
    if (n.Rest) EXPECT_THAT(n.Phonemes, ElementsAre("SP"));
    if (!n.Rest) starts.push_back(at);
    rests.push_back(n.Rest);
    at += n.Frames;
  }
  EXPECT_THAT(rests, ElementsAre(true, false, false, true, false, false));
  // The last note is written at beat 5 but the one before it ends at 4.25 + 1, so it is expected
  // at 5.25.
  EXPECT_THAT(starts, ElementsAre(frameAt(1.5), frameAt(2.5), frameAt(4.25), frameAt(5.25)));
  EXPECT_EQ(plan.notes[0].Frames, frameAt(1.5));
  EXPECT_NEAR(plan.notes[0].PitchHz, 261.6256, 1e-3);  // the first rest: the first note's
  EXPECT_NEAR(plan.notes[3].PitchHz, 293.6648, 1e-3);  // later: the note before
  EXPECT_EQ(plan.notes[5].Frames, noteFrames(1, spb, cfg));
  EXPECT_EQ(plan.totalFrames, at);
  EXPECT_EQ(at, frameAt(5.25) + noteFrames(1, spb, cfg));
}

TEST(AssignDurations, Rule) {
  struct Case {
    std::vector<std::string> phonemes;
    int64_t frames;
    std::vector<int64_t> durations;
  } cases[] = {
      {{"k", "a"}, 20, {3, 17}},
      {{"k", "a", "n"}, 20, {3, 14, 3}},
      {{"SP"}, 20, {20}},
      {{"k", "a", "n"}, 3, {1, 1, 1}},
      {{"k", "a", "n", "a"}, 20, {3, 3, 3, 11}},  // the last vowel takes the rest
      {{"n"}, 10, {10}},
      {{"AP", "k", "a"}, 10, {0, 3, 7}},
      {{"k", "n", "k", "a"}, 3, {1, 1, 1, 1}},  // shares use up the note: sums past it
  };
  for (const Case& c : cases) {
    PhonemeDurations pd = assignDurations(dict(), {note(c.phonemes, c.frames)});
    EXPECT_EQ(pd.phonemes, c.phonemes);
    EXPECT_EQ(pd.durations, c.durations) << c.phonemes.size() << " phonemes, " << c.frames;
  }
  // Each note is shared out on its own: 3 + 17 fills the first, and the silence alone in the
  // second takes all 5.
  PhonemeDurations two = assignDurations(dict(), {note({"k", "a"}, 20), note({"SP"}, 5)});
  EXPECT_THAT(two.durations, ElementsAre(3, 17, 5));
}

TEST(SplitPredictedDurations, NoteByNote) {
  // With ratios 1 : 3, 40 frames split into 10 and 30. All-zero predictions split evenly, negative
  // and NaN ones leave the minimum of one frame, and three phonemes in a 2-frame note stretch it
  // to 3.
  struct Case {
    std::vector<float> predictions;
    std::vector<DSNote> plan;
    std::vector<int64_t> durations;
  } cases[] = {
      {{0, 0, 0}, {note({"a", "b", "c"}, 12)}, {4, 4, 4}},
      {{5, 1, 2}, {note({"a", "b", "c"}, 2)}, {1, 1, 1}},
      {{1, 3}, {note({"k", "a"}, 40)}, {10, 30}},
      {{-4, 2}, {note({"k", "a"}, 10)}, {1, 9}},
      {{1, 1, 2, 2}, {note({"k", "a"}, 43), note({"n", "i"}, 20)}, {22, 21, 10, 10}},
      {{100, 1, 1}, {note({"a", "b", "c"}, 5)}, {3, 1, 1}},  // later phonemes keep a frame
      {{NAN, 1}, {note({"k", "a"}, 10)}, {1, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(splitPredictedDurations(c.predictions, c.plan), ElementsAreArray(c.durations))
        << c.predictions.size();
  }
}

TEST(TokenIDs, FallBackToAPThenZero) {
  PhonemeTable withAP = {{"AP", 5}, {"a", 2}};
  PhonemeTable withoutAP = {{"a", 2}};
  // "q" is in neither table, so it takes the id of AP, 5, and then 0 once AP is missing too.
  EXPECT_THAT(tokenIDs(withAP, {"a", "q"}), ElementsAre(2, 5));
  EXPECT_THAT(tokenIDs(withoutAP, {"a", "q"}), ElementsAre(2, 0));
  EXPECT_TRUE(tokenIDs(std::nullopt, {"a"}).empty());
}

}  // namespace
}  // namespace tv
