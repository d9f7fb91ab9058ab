/*
 * Checks the syllable table, the conversion to kana and the three vowel functions against literal
 * cases, printing the lyric when a case fails.
 */
#include "bank/romaji.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

// The map keeps one entry per key, so the exact count also shows a new row that repeats an
// existing spelling. Adding a syllable means raising this number.
TEST(RomajiTest, TableHoldsEverySyllable) {
  EXPECT_EQ(romajiMap().size(), 133u);
  EXPECT_EQ(romajiMap().at("kya"), "きゃ");
  EXPECT_EQ(romajiMap().at("ye"), "いぇ");
}

TEST(RomajiTest, RomajiToKana) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"kka", "っか"},         {"konnichiwa", "こんにちわ"}, {"nya", "にゃ"},
      {"n", "ん"},             {"nn", "んん"},               {"x", "x"},
      {"  KA ", "か"},         {"かな", "かな"},             {"歌", "歌"},
      {"カナ", "カナ"},        {"", ""},                     {"   ", ""},
      {"shinkansen", "しんかんせん"}, {"tsu", "つ"},         {"kyo", "きょ"},
      {"ra-", "ら-"},          {"é", "é"},                   {"ryyu", "rっゆ"},
      {"a ka", "あ か"},       {"Ｋａ", "ｋａ"},
  };
  for (const Case& c : cases) EXPECT_EQ(RomajiToKana(c.in), c.want) << c.in;
}

// Runs the three functions on the same lyric to show where they part: "n" has no kana vowel as
// typed, ends on "n" once converted, and gets the default "a" from vowelOf.
TEST(RomajiTest, VowelsOfLyrics) {
  struct Case {
    const char* lyric;
    const char* kanaVowel;  // of the lyric itself
    const char* noteVowel;
    const char* vowelOf;
  } cases[] = {
      {"ka", "", "a", "a"},      {"か", "a", "a", "a"},   {"ん", "n", "n", "a"},
      {"きょ", "o", "o", "a"},   {"ゔ", "u", "u", "a"},   {"カ", "", "a", "a"},
      {"ki", "", "i", "i"},      {"R", "", "a", "a"},     {"vu", "", "u", "u"},
      {"ぁ", "", "a", "a"},      {"n", "", "n", "a"},     {"ko ", "", "o", "o"},
      {"lü", "", "u", "u"},      {"", "", "a", "a"},      {"ー", "", "a", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kanaVowel(c.lyric), c.kanaVowel) << c.lyric;
    EXPECT_EQ(NoteVowel(c.lyric), c.noteVowel) << c.lyric;
    EXPECT_EQ(vowelOf(c.lyric), c.vowelOf) << c.lyric;
  }
}

}  // namespace
}  // namespace tv
