/*
 * Checks the splitting of text with a table of inputs and expected units, covering Chinese,
 * Japanese, English, mixed and silent text. The spreading is checked apart from it, on hand-made
 * units, with as many notes as units, more, fewer and none.
 */
#include "transcribe/lyric_units.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

using Units = std::vector<std::string>;

TEST(LyricUnits, SplitsTextIntoSungSyllables) {
  const struct {
    const char* text;
    Units units;
  } cases[] = {
      {"小星星，亮晶晶。", {"小", "星", "星", "亮", "晶", "晶"}},
      {"きらきら ひかる", {"き", "ら", "き", "ら", "ひ", "か", "る"}},
      // Small kana and the long mark belong to the mora before them.
      {"きょうはとーきょー", {"きょ", "う", "は", "とー", "きょー"}},
      {"シャボン玉", {"シャ", "ボ", "ン", "玉"}},
      {"twinkle, twinkle  little star!", {"twinkle", "twinkle", "little", "star"}},
      {"don't stop", {"don't", "stop"}},
      {"我爱 music", {"我", "爱", "music"}},
      {"ゃ先", {"ゃ", "先"}},  // nothing before it to join
      {"  。！？ ", {}},
      {"", {}},
  };
  // Streaming the text names the failing row, since one loop runs them all.
  for (const auto& c : cases) EXPECT_EQ(LyricUnits(c.text), c.units) << c.text;
}

TEST(SpreadLyrics, OneUnitPerNoteWithContinuationsAndOverflow) {
  auto lyricsOf = [](const Units& units, size_t noteCount) {
    // Every note starts with "a", so a lyric left alone can be told from one that was replaced.
    std::vector<Note> notes(noteCount, MakeNote(60, 0, 1, "a"));
    SpreadLyrics(units, notes);
    Units out;
    for (const Note& n : notes) out.push_back(n.Lyric);
    return out;
  };
  EXPECT_EQ(lyricsOf({"小", "星", "星"}, 3), (Units{"小", "星", "星"}));
  EXPECT_EQ(lyricsOf({"小", "星"}, 4), (Units{"小", "星", "-", "-"}));
  EXPECT_EQ(lyricsOf({"小", "星", "星", "亮"}, 2), (Units{"小", "星星亮"}));
  EXPECT_EQ(lyricsOf({}, 2), (Units{"a", "a"}));  // nothing recognised: lyrics stay
  // With no notes there is no last note to take the spare unit.
  EXPECT_EQ(lyricsOf({"小"}, 0), Units{});
}

}  // namespace
}  // namespace tv
