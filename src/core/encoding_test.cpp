/*
 * Tests the three converters on known byte sequences: Shift-JIS in both directions, GBK decoding
 * only, and the Fail and Replace modes on input that cannot be converted.
 */
#include "core/encoding.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

TEST(EncodingTest, ShiftJISDecodesAsWindowsReadsIt) {
  struct Case {
    std::string sjis;
    std::string utf8;
  } cases[] = {
      {"\x82\xa0\x82\xa2", "あい"},
      {"\x83\x41\x83\x8b\x83\x74\x83\x40", "アルファ"},
      {"a\\b~", "a\\b~"},           // backslash and tilde are ASCII, not yen and overline
      {"\xb1\xb2", "ｱｲ"},           // half-width katakana
      {"\x87\x40", "①"},            // NEC special characters of code page 932
      {"\x88\x9f\x8e\x9a", "亜字"},
      {"", ""},
  };
  for (const Case& c : cases) {
    Result<std::string> got = ShiftJISToUTF8(c.sjis);
    ASSERT_TRUE(got) << c.utf8;
    EXPECT_EQ(*got, c.utf8);
    // Encoding must give back the very bytes decoded, so a new case has to be one whose text maps
    // back to the same Shift-JIS bytes.
    Result<std::string> back = UTF8ToShiftJIS(c.utf8);
    ASSERT_TRUE(back) << c.utf8;
    EXPECT_EQ(*back, c.sjis);
  }
}

TEST(EncodingTest, GBKDecodes) {
  Result<std::string> got = GBKToUTF8("\xc4\xe3\xba\xc3 ok");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "你好 ok");
}

TEST(EncodingTest, UnreadableBytesFailOrAreReplaced) {
  // The first input has a bad byte after a whole character, the second ends in the middle of one.
  for (std::string bad : {std::string("\x82\xa0\xff"), std::string("\x82")}) {
    EXPECT_FALSE(ShiftJISToUTF8(bad));
    Result<std::string> lossy = ShiftJISToUTF8(bad, Unconvertible::Replace);
    ASSERT_TRUE(lossy);
    EXPECT_EQ(lossy->substr(lossy->size() - 3), "\xEF\xBF\xBD");
  }
  EXPECT_FALSE(GBKToUTF8("\xff\xff"));
  // Characters Shift-JIS lacks: an error, or one '?' per character.
  EXPECT_FALSE(UTF8ToShiftJIS("a😀b"));
  // The four-byte emoji and the three-byte 你 each give a single '?', while 亜 exists in Shift-JIS
  // and becomes 88 9F.
  Result<std::string> lossy = UTF8ToShiftJIS("a😀b你亜", Unconvertible::Replace);
  ASSERT_TRUE(lossy);
  EXPECT_EQ(*lossy, "a?b?\x88\x9f");
}

}  // namespace
}  // namespace tv
