#include "bank/oto.h"

#include <gtest/gtest.h>

#include "core/encoding.h"

namespace tv {
namespace {

TEST(OtoTest, ParsesLinesAndSkipsUnusableOnes) {
  ParsedOto oto = parseOto(
      "; comment\r\n"
      "a.wav=あ,100,20,-300,50,10\r\n"
      "a.wav=い,500\n"
      "b.wav=,1,2,3\n"  // empty alias
      "c.wav=single\n"  // one field only
      "=nofile,1,2\n"   // "=" at the start
      "d.wav=Ka,x,1\n"  // unreadable offset reads 0
      "e.wav=ka,7\n"    // same key as Ka: first wins
      "  sub\\f.wav = ふ , 1.5 ,, +2, 1e1 \n"
      "x=y.wav=ひ,3\n"  // the last "=" splits
      "\n");
  ASSERT_EQ(oto.order, (std::vector<std::string>{"あ", "い", "Ka", "ふ", "ひ"}));
  ASSERT_EQ(oto.entries.size(), 5u);

  const OtoEntry& a = oto.entries.at("あ");
  EXPECT_EQ(a.File, "a.wav");
  EXPECT_EQ(a.Offset, 100);
  EXPECT_EQ(a.Consonant, 20);
  EXPECT_EQ(a.Cutoff, -300);
  EXPECT_EQ(a.Preutter, 50);
  EXPECT_EQ(a.Overlap, 10);
  EXPECT_EQ(oto.entries.at("い").Offset, 500);
  EXPECT_EQ(oto.entries.at("い").Preutter, 0);

  const OtoEntry& ka = oto.entries.at("ka");
  EXPECT_EQ(ka.Alias, "Ka");
  EXPECT_EQ(ka.File, "d.wav");
  EXPECT_EQ(ka.Offset, 0);
  EXPECT_EQ(ka.Consonant, 1);

  const OtoEntry& fu = oto.entries.at("ふ");
  EXPECT_EQ(fu.File, "sub\\f.wav");
  EXPECT_EQ(fu.Offset, 1.5);
  EXPECT_EQ(fu.Consonant, 0);
  EXPECT_EQ(fu.Cutoff, 2);
  EXPECT_EQ(fu.Preutter, 10);
  EXPECT_EQ(oto.entries.at("ひ").File, "x=y.wav");
}

TEST(OtoTest, CandidatesAndJapaneseScore) {
  std::string sjis = *UTF8ToShiftJIS("name=重音テト\n");
  std::vector<DecodedText> c = decodeCandidates(sjis);
  ASSERT_GE(c.size(), 2u);
  EXPECT_EQ(c[0].text, sjis);  // the bytes as they are
  EXPECT_STREQ(c[0].encoding, "UTF-8");
  EXPECT_EQ(c[1].text, "name=重音テト\n");
  EXPECT_STREQ(c[1].encoding, "Shift-JIS");
  EXPECT_EQ(bestJapaneseText(sjis), "name=重音テト\n");

  // Well-formed UTF-8 Chinese keeps its reading although its bytes score higher as GBK.
  EXPECT_EQ(bestJapaneseText("name=汐鐘测试声库\n"), "name=汐鐘测试声库\n");
  std::string gbk = "name=\xD6\xD0\xCE\xC4";  // 中文 in GBK
  EXPECT_EQ(bestJapaneseText(gbk), "name=中文");
  // UTF-8 text with a byte-order mark keeps the UTF-8 reading.
  EXPECT_EQ(bestJapaneseText("\xEF\xBB\xBFname=テト"), "name=テト");
  // Plain ASCII decodes the same every way; the first candidate wins the tie.
  EXPECT_EQ(decodeCandidates("a.wav=a,1").front().text, "a.wav=a,1");
  EXPECT_EQ(bestJapaneseText(""), "");
  EXPECT_EQ(trimBOM("\xEF\xBB\xBF"), "");
  EXPECT_EQ(trimBOM("\xEF\xBB"), "\xEF\xBB");
}

}  // namespace
}  // namespace tv
