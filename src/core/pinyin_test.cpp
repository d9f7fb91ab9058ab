/*
 * Checks readings against the real ICU data and the syllable table against those readings, so the
 * spelling produced and the spelling accepted cannot drift apart unnoticed.
 */
#include "core/pinyin.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tv {
namespace {

TEST(PinyinOf, ToneLessWithV) {
  struct Case {
    char32_t ideograph;
    const char* reading;
  } cases[] = {{U'你', "ni"}, {U'好', "hao"}, {U'世', "shi"},  {U'界', "jie"},
               {U'绿', "lv"}, {U'女', "nv"},  {U'风', "feng"}, {U'们', "men"}};
  for (const Case& c : cases) EXPECT_EQ(PinyinOf(c.ideograph), c.reading);
  // U+3400 and U+F900 are the first characters of their ranges; kana lies outside all three.
  EXPECT_TRUE(IsCJKIdeograph(U'㐀'));
  EXPECT_TRUE(IsCJKIdeograph(U'豈'));
  EXPECT_FALSE(IsCJKIdeograph(U'か'));
}

TEST(PinyinOf, LyricsAndSyllables) {
  EXPECT_EQ(LyricPinyin("你好"), "ni");
  EXPECT_EQ(LyricPinyin("a好"), "hao");
  EXPECT_EQ(LyricPinyin("ka"), "");
  EXPECT_EQ(LyricPinyin(""), "");
  const std::vector<std::string>& all = PinyinSyllables();
  // The lookup is a binary search, which gives wrong answers on an unsorted table.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_GT(all.size(), 390u);
  for (const char* s : {"ni", "hao", "lv", "nve", "lue", "zhuang", "a", "er"}) {
    EXPECT_TRUE(IsPinyinSyllable(s)) << s;
  }
  // Lookup is exact and case-sensitive: "HAO" fails although "hao" is listed, and the empty string
  // is no syllable.
  for (const char* s : {"tsu", "kya", "", "nih", "HAO", "か"})
    EXPECT_FALSE(IsPinyinSyllable(s)) << s;
  // Every reading the converter gives for common characters is in the table.
  for (char32_t c : std::u32string(U"你好世界绿女风们中国人我的是在有")) {
    EXPECT_TRUE(IsPinyinSyllable(PinyinOf(c))) << PinyinOf(c);
  }
}

}  // namespace
}  // namespace tv
