#include "bank/prefix_map.h"

#include <gtest/gtest.h>

#include <functional>

#include "bank/bank_fixture.h"
#include "bank/voicebank.h"
#include "core/encoding.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBank;
using test::WriteFile;

TEST(PrefixMapTest, NoteNames) {
  struct Case {
    const char* name;
    int midi;
  } cases[] = {{"C4", 60}, {"C#4", 61}, {"Db4", 61}, {"B7", 107}, {"C1", 24},  {"A3", 57},
               {"c4", 60}, {"Cb4", 59}, {"H4", -1},  {"C", -1},   {"C44", -1}, {"", -1},
               {"#4", -1}, {"Cx4", -1}, {"G9", 127}, {"G#9", -1}};
  for (const Case& c : cases) EXPECT_EQ(noteNameToMidi(c.name), c.midi) << c.name;
}

TEST(PrefixMapTest, ParsesTabSeparatedLinesAndSkipsGarbage) {
  PrefixMap map = parsePrefixMap(
      "C4\t\t_C4\r\n"       // suffix only, CRLF
      "C#4\tp\t\n"          // prefix only
      "D4\tp\ts\textra\n"   // a fourth field is ignored
      "E4\n"                // neither: no entry
      "X9\t\t_x\n"          // not a note
      "\x01\xFF\t\t\t\t\n"  // garbage
      "C4\t\t_again\n");    // a later line replaces an earlier one
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(60).suffix, "_again");
  EXPECT_EQ(map.at(61).prefix, "p");
  EXPECT_EQ(map.at(61).suffix, "");
  EXPECT_EQ(map.at(62).suffix, "s");
  EXPECT_TRUE(parsePrefixMap("").empty());
  EXPECT_TRUE(parsePrefixMap(std::string(100000, '\t')).empty());
}

TEST(PrefixMapTest, LoadsInAnyOfTheThreeEncodings) {
  const std::string utf8 = "C4\t\t強\nD4\t弱\t\n";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"utf8", utf8},
               {"utf8-bom", "\xEF\xBB\xBF" + utf8},
               {"sjis", *UTF8ToShiftJIS(utf8)},
               {"gbk", "C4\t\t\xC7\xBF\nD4\t\xC8\xF5\t\n"}};  // 强, 弱 in GBK
  for (const Case& c : cases) {
    TempDir tmp;
    WriteFile(tmp.path() / "prefix.map", c.bytes);
    PrefixMapFile file = readBankPrefixMap(tmp.path().string(), tmp.path().string());
    ASSERT_EQ(file.notes.size(), 2u) << c.name;
    EXPECT_EQ(file.notes.at(60).suffix, std::string(c.name) == "gbk" ? "强" : "強") << c.name;
    EXPECT_EQ(file.problem, "") << c.name;
  }
}

// What a bank's prefix.map holds, where it is looked for, and what is wrong with it in words.
TEST(PrefixMapTest, BankPrefixMapSaysWhatItSkipped) {
  TempDir tmp;
  const fs::path given = tmp.path() / "bank", pitch = given / "C4";
  fs::create_directories(pitch);
  const std::string g = given.string(), p = pitch.string();
  EXPECT_EQ(readBankPrefixMap(g, p).path, "");  // none: no problem either
  EXPECT_EQ(readBankPrefixMap(g, p).problem, "");

  WriteFile(pitch / "prefix.map", "C4\t\tC4\n");  // only in the single pitch folder
  EXPECT_EQ(readBankPrefixMap(g, p).notes.size(), 1u);
  WriteFile(given / "prefix.map", "C4\t\tX\n\nC#4\t\t\n");  // beside the pitch folders first
  PrefixMapFile file = readBankPrefixMap(g, p);
  EXPECT_EQ(file.path, (given / "prefix.map").string());
  EXPECT_EQ(file.notes.at(60).suffix, "X");
  EXPECT_EQ(file.problem, "");  // a blank line and a note without affixes are usual

  struct Case {
    const char* name;
    std::function<void()> write;
    size_t notes;
    const char* problem;
  } cases[] = {
      {"garbage lines",
       [&] { WriteFile(given / "prefix.map", "C4\t\tX\n\x01\xFF garbage\nH9\t\tY\n"); }, 1,
       "prefix.map 有 2 行不是“音名<Tab>前缀<Tab>后缀”，已跳过（第 2 行起）"},
      {"a folder",
       [&] {
         fs::remove(given / "prefix.map");
         fs::create_directory(given / "prefix.map");
       },
       0, "prefix.map 读不出来，不按音高选录音: "},
      {"too large",
       [&] {
         fs::remove_all(given / "prefix.map");
         WriteFile(given / "prefix.map", std::string(2 << 20, '\t'));
       },
       0, "prefix.map 读不出来，不按音高选录音: "},
  };
  for (const Case& c : cases) {
    c.write();
    file = readBankPrefixMap(g, p);
    EXPECT_EQ(file.notes.size(), c.notes) << c.name;
    EXPECT_TRUE(file.problem.starts_with(c.problem)) << c.name << ": " << file.problem;
  }
}

// The singing lookup tries prefix + alias + suffix for the note's pitch first (VCV, phrase
// start, plain), then the lookup without the map; bare vowels never come from the map pass.
TEST(PrefixMapTest, SingingLookupTriesThePitchAffixFirst) {
  TempDir tmp;
  WriteBank(tmp.path(),
            "k.wav=かH,0\n"    // plain alias recorded high
            "k.wav=a すH,0\n"  // VCV recorded high
            "k.wav=す,0\n"
            "k.wav=か,0\n"
            "k.wav=- さ,0\n"
            "k.wav=aH,0\n"  // a bare vowel recorded high
            "k.wav=た,0\n",
            {"k.wav"});
  WriteFile(tmp.path() / "prefix.map", "C5\t\tH\nD5\tx\tH\n");
  auto loaded = LoadVoicebank(tmp.path().string());
  ASSERT_TRUE(loaded);
  Voicebank& vb = **loaded;
  ASSERT_EQ(vb.Prefixes.size(), 2u);
  struct Case {
    const char* prev;
    const char* lyric;
    int pitch;
    const char* want;
  } cases[] = {
      {"-", "ka", 72, "かH"},                           // C5: the affixed plain alias
      {"a", "su", 72, "a すH"},                         // VCV with the affix
      {"a", "su", 60, "す"},    {"-", "ka", 60, "か"},  // no map line for C4: as without a map
      {"-", "ka", 74, "か"},    // D5 has a prefix no alias carries: falls back
      {"-", "sa", 72, "- さ"},  // nothing affixed: the phrase-start alias
      {"-", "ta", 72, "た"},    // not the affixed bare vowel aH
      {"-", "ka", -1, "か"},    // no pitch given
  };
  for (const Case& c : cases) {
    const OtoEntry* e = vb.ResolveVCV(c.prev, c.lyric, c.pitch);
    ASSERT_TRUE(e) << c.lyric << " " << c.pitch;
    EXPECT_EQ(e->Alias, c.want) << c.prev << " " << c.lyric << " @" << c.pitch;
  }
  EXPECT_EQ(vb.PrefixHits(), 2);
}

}  // namespace
}  // namespace tv
