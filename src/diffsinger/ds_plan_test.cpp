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
    d.Index[s] = static_cast<int64_t>(d.Symbols.size());
    d.Symbols.push_back(s);
  }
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
  struct Case {
    double beats, spb;
    int64_t frames;
  } cases[] = {{1, 0.5, 43}, {2, 0.5, 86},  {0.001, 0.5, 1}, {0, 0.5, 1},
               {-3, 0.5, 1}, {NAN, 0.5, 1}, {1, NAN, 1},     {1e300, 1, 1000000000000}};
  for (const Case& c : cases) EXPECT_EQ(noteFrames(c.beats, c.spb, cfg), c.frames) << c.beats;
}

TEST(PlanNotes, BackToBackWithSilenceForUnknownLyrics) {
  DSConfig cfg;
  Project p;
  p.Notes = {Note{60, 0, 1, "ka", {}}, Note{69, 3, 2, "zzz", {}}};  // a two-beat rest between
  DSPlan plan = planNotes(cfg, dict(), p, 0.5);
  ASSERT_EQ(plan.notes.size(), 2u);
  EXPECT_THAT(plan.notes[0].Phonemes, ElementsAre("k", "a"));
  EXPECT_THAT(plan.notes[1].Phonemes, ElementsAre("SP"));
  EXPECT_EQ(plan.notes[0].Frames, 43);
  EXPECT_EQ(plan.notes[1].Frames, 86);
  EXPECT_EQ(plan.totalFrames, 129);
  EXPECT_NEAR(plan.notes[0].PitchHz, 261.6256, 1e-3);
  EXPECT_DOUBLE_EQ(plan.notes[1].PitchHz, 440);
  EXPECT_EQ(plan.notes[1].Lyric, "zzz");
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
  PhonemeDurations two = assignDurations(dict(), {note({"k", "a"}, 20), note({"SP"}, 5)});
  EXPECT_THAT(two.durations, ElementsAre(3, 17, 5));
}

TEST(SplitPredictedDurations, NoteByNote) {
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
  EXPECT_THAT(tokenIDs(withAP, {"a", "q"}), ElementsAre(2, 5));
  EXPECT_THAT(tokenIDs(withoutAP, {"a", "q"}), ElementsAre(2, 0));
  EXPECT_TRUE(tokenIDs(std::nullopt, {"a"}).empty());
}

}  // namespace
}  // namespace tv
