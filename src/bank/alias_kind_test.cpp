/*
 * Tests classification from two sides: hand-written alias lists go straight to ClassifyAliases,
 * and a small pinyin bank is written to a temporary folder, loaded, and asked for hanzi lyrics.
 * The second test therefore also depends on oto.ini parsing, sample reading and the hanzi
 * conversion.
 */
#include "bank/alias_kind.h"

#include <gtest/gtest.h>

#include "bank/bank_fixture.h"
#include "bank/voicebank.h"

namespace tv {
namespace {

using Aliases = std::vector<std::string>;

// The kana VCV row has 3 of 6 aliases led by a vowel, and 4 * 3 >= 6 makes it VCV. In the kana CV
// row "- た" is a phrase start and adds nothing to that count, so 0 of 5 stays CV.
TEST(AliasKindTest, ClassifiesBanksByTheirAliases) {
  // The empty middle column is the prefix, so both entries carry only a suffix.
  PrefixMap pitches = parsePrefixMap("C4\t\tC4\nE4\t\t_E4\n");
  struct Case {
    const char* name;
    Aliases aliases;
    const PrefixMap* map;
    AliasKind want;
  } cases[] = {
      {"kana cv", {"あ", "か", "さ", "- た", "ka"}, nullptr, AliasKind::KanaCV},
      {"kana vcv", {"- か", "a か", "i か", "a さ", "- さ", "か"}, nullptr, AliasKind::KanaVCV},
      {"romaji cv", {"a", "ka", "ki", "ku", "shi", "tsu", "no"}, nullptr, AliasKind::KanaCV},
      {"romaji vcv", {"- ka", "a ka", "i ka", "a ki"}, nullptr, AliasKind::KanaVCV},
      {"pinyin", {"ni", "hao", "shi", "jie", "zhong", "guo", "a"}, nullptr, AliasKind::Pinyin},
      {"pinyin with pitch suffixes",
       {"niC4", "haoC4", "ni_E4", "hao_E4", "xiangC4", "a"},
       &pitches,
       AliasKind::Pinyin},
      {"kana with pitch suffixes", {"かC4", "さC4", "か_E4"}, &pitches, AliasKind::KanaCV},
      {"english", {"hello", "world", "k", "ae"}, nullptr, AliasKind::Other},
      {"empty", {}, nullptr, AliasKind::Other},
  };
  const PrefixMap none;
  for (const Case& c : cases) {
    // A null map in a row means the bank has no pitch affixes.
    EXPECT_EQ(ClassifyAliases(c.aliases, c.map ? *c.map : none), c.want) << c.name;
  }
  EXPECT_STREQ(AliasKindName(AliasKind::KanaVCV), "假名 VCV");
  EXPECT_EQ(stripPitchAffix("かC4", pitches), "か");
  EXPECT_EQ(stripPitchAffix("C4", pitches), "C4");  // nothing would be left
}

// A Chinese bank recorded by espeak-ng, its aliases pinyin: lyrics in hanzi resolve through
// the same conversion the DiffSinger phonemizer uses (toneless, ü as v).
TEST(AliasKindTest, PinyinBankReadsHanziLyrics) {
  test::TempDir tmp;
  const char* syllables[][2] = {{"ni", "你"},  {"hao", "好"}, {"shi", "是"},
                                {"jie", "界"}, {"lv", "绿"},  {"zhong", "中"}};
  std::string oto;
  for (auto& [pinyin, hanzi] : syllables) {
    test::WriteEspeak(tmp.path() / (std::string(pinyin) + ".wav"), "cmn", hanzi);
    // Each line maps a WAV to its pinyin alias with all five numbers zero. The file must be
    // complete before LoadVoicebank runs.
    oto += std::string(pinyin) + ".wav=" + pinyin + ",0,0,0,0,0\n";
  }
  test::WriteFile(tmp.path() / "oto.ini", oto);
  auto loaded = LoadVoicebank(tmp.path().string());
  ASSERT_TRUE(loaded) << loaded.error().text();
  Voicebank& vb = **loaded;
  EXPECT_EQ(vb.Kind, AliasKind::Pinyin);
  struct Case {
    const char* lyric;
    const char* alias;
  } cases[] = {{"你", "ni"}, {"好", "hao"}, {"你好", "ni"}, {"绿", "lv"}, {"hao", "hao"}};
  for (const Case& c : cases) {
    // "你好" is expected to give "ni", the alias of its first character, and "hao" shows that lyrics
    // already in pinyin still resolve.
    const OtoEntry* e = vb.ResolveVCV("-", c.lyric);
    ASSERT_TRUE(e) << c.lyric;
    EXPECT_EQ(e->Alias, c.alias) << c.lyric;
    // Finding the entry is not enough: its audio must also have been read at a usable length.
    EXPECT_GT(vb.Sample(*e).size(), 4410u) << c.lyric;
  }
}

}  // namespace
}  // namespace tv
