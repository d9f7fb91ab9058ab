// MusicXML shaped as score editors export it, plain and compressed, and scores that must be
// refused.
#include "songio/musicxml.h"

#include <gtest/gtest.h>

#include "songio/mxl.h"
#include "songio/song_file.h"
#include "songio/song_fixtures.h"

namespace tv {
namespace {

using test::expectNotes;
using test::WantNote;

// Shared by the plain, compressed and MuseScore tests, which must all give the same song. An
// ASSERT here leaves only this helper, not the test that called it.
void expectTwoParts(const ImportedSong& song) {
  const Project& p = song.project;
  EXPECT_EQ(p.Name, "测试曲");
  EXPECT_EQ(p.Tempo, 100);
  ASSERT_EQ(p.Tracks.size(), 3u);
  EXPECT_EQ(p.Tracks[0].Name, "Soprano");
  // Divisions 2, then 6 from bar 2: the tie over the bar line is one note of three beats, the
  // triplet starts on exact thirds; "jah" and "さ" are sung on under their extenders, "好" is
  // repeated (a Chinese character has no vowel of its own to continue on).
  expectNotes(p.Tracks[0], {{60, 0, 1, "Hal"},
                            {62, 1, 1, "le"},
                            {64, 2, 3, "lu"},
                            {65, 5, 0.5, "jah"},
                            {67, 5.5, 0.5, "a"},
                            {69, 7, 1.0 / 3, "さ"},
                            {71, 22.0 / 3, 1.0 / 3, "あ"},
                            {72, 23.0 / 3, 1.0 / 3, "你"},
                            {74, 8, 2, "好"},
                            {72, 10, 2, "好"}});
  // The piano's two voices (split by <backup>, one moved on by <forward>) become two tracks;
  // of each chord only the top note stays.
  EXPECT_EQ(p.Tracks[1].Name, "Piano（声部 1）");
  // Each note has the default lyric, even the one at beat 8 that directly follows another: a
  // default lyric is not a syllable that a melisma can continue.
  expectNotes(p.Tracks[1], {{67, 0, 2, "a"}, {69, 6, 2, "a"}, {63, 8, 4, "a"}});
  EXPECT_EQ(p.Tracks[2].Name, "Piano（声部 5）");
  expectNotes(p.Tracks[2], {{48, 0, 4, "a"}, {43, 4, 4, "a"}});
  // Counts the notes removed from chords over both piano voices.
  EXPECT_EQ(song.report.droppedChordNotes, 3);
  EXPECT_EQ(song.report.trimmedNotes, 0);
  // Only the change to 90 at beat 8 is listed; the opening 100 is the project tempo.
  ASSERT_EQ(song.report.laterTempos.size(), 1u);
  EXPECT_EQ(song.report.laterTempos[0].Beat, 8);
  EXPECT_EQ(song.report.laterTempos[0].Bpm, 90);
}

TEST(MusicXMLTest, ScoreEditorExportImportsPartsVoicesTiesChordsAndLyrics) {
  Result<ImportedSong> song = ImportSong(test::SongFixture("two_parts.musicxml"));
  ASSERT_TRUE(song) << song.error().text();
  expectTwoParts(*song);
}

// Goes through the same ImportSong call, so the archive has to be recognised and unpacked before
// the score is read.
TEST(MusicXMLTest, CompressedScoreImportsTheSame) {
  Result<ImportedSong> song = ImportSong(test::SongFixture("two_parts.mxl"));
  ASSERT_TRUE(song) << song.error().text();
  expectTwoParts(*song);
}

// The same score as MuseScore 3.2.3 (Debian's musescore3) writes it, plain and compressed:
// `mscore3 -o musescore_two_parts.mxl two_parts.musicxml`. Its own layout, one divisions
// value throughout, staff numbers, the piano's rests in both voices.
TEST(MusicXMLTest, MuseScoreExportImportsTheSameSong) {
  for (const char* file : {"musescore_two_parts.musicxml", "musescore_two_parts.mxl"}) {
    // Names the fixture in a failure, since both runs share the same expectations.
    SCOPED_TRACE(file);
    Result<ImportedSong> song = ImportSong(test::SongFixture(file));
    ASSERT_TRUE(song) << song.error().text();
    expectTwoParts(*song);
  }
}

// Covers each way a syllable is continued: kana gives a kana vowel, ASCII gives a Latin one even
// with a consonant at the end (Hal gives a), and text without a known vowel comes back unchanged,
// as 你 and the katakana ラ do.
TEST(MusicXMLTest, MelismaSyllablesContinueOnTheirVowel) {
  struct Case {
    const char* syllable;
    const char* continued;
  } cases[] = {{"か", "あ"}, {"しゅ", "う"}, {"ん", "ん"}, {"ka", "a"},
               {"shi", "i"}, {"Hal", "a"},   {"你", "你"}, {"ラ", "ラ"}};
  for (const Case& c : cases) EXPECT_EQ(MelismaLyric(c.syllable), c.continued) << c.syllable;
}

// Wraps measures in a score with a single part. The before text lands between the XML declaration
// and the root element, the place where a DOCTYPE belongs.
std::string score(const std::string& measures, const std::string& before = "") {
  return "<?xml version=\"1.0\"?>\n" + before +
         "<score-partwise><part-list><score-part id=\"P1\"><part-name>V</part-name></score-part>"
         "</part-list><part id=\"P1\">" +
         measures + "</part></score-partwise>";
}

// The smallest score that imports: one divisions value and a middle C of one beat, with no title,
// tempo, voice or lyric.
const char* const kOneNote =
    "<measure><attributes><divisions>1</divisions></attributes><note><pitch><step>C</step>"
    "<octave>4</octave></pitch><duration>1</duration></note></measure>";

// Each value missing from the score shows its fallback: the given name, 120 bpm and the lyric a.
// The pitch is (4 + 1) * 12 = 60.
TEST(MusicXMLTest, MinimalScoreTakesTheFileNameAndDefaultTempo) {
  Result<ImportedSong> song = MusicXMLToProject(score(kOneNote), "file");
  ASSERT_TRUE(song) << song.error().text();
  EXPECT_EQ(song->project.Name, "file");
  EXPECT_EQ(song->project.Tempo, 120);
  expectNotes(song->project.Tracks[0], {{60, 0, 1, "a"}});
}

TEST(MusicXMLTest, BadScoresAreRefused) {
  // Nested entities: a is 10 characters, b is seven of a, c is eight of b, so a single reference
  // would grow to 560. The expected message is about the declaration, not about the size.
  const std::string bomb =
      "<!DOCTYPE score-partwise [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n";
  // The expected message is the same as for nested entities, because declaring an entity is
  // already enough to be refused.
  const std::string external =
      "<!DOCTYPE score-partwise [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n";
  // Varies only the two numbers that beats() divides. A duration of 9000000000000000000 fits a
  // signed 64-bit integer, but divided by 0.5 it doubles and no longer does.
  auto withDivisions = [&](const std::string& divisions, const std::string& duration = "1") {
    return score("<measure><attributes><divisions>" + divisions +
                 "</divisions></attributes><note><pitch><step>C</step><octave>4</octave></pitch>"
                 "<duration>" +
                 duration + "</duration></note></measure>");
  };
  // The shortened score is cut at 150 bytes, inside the opening attributes tag, and the parser
  // reports its last byte, 149.
  struct Case {
    const char* what;
    std::string xml;
    const char* error;
  } cases[] = {
      {"an XML bomb", score("<measure>&c;</measure>", bomb),
       "MusicXML 里声明了实体（<!ENTITY>），为安全起见不读取"},
      {"an external entity",
       score("<measure><note><lyric><text>&xxe;</text></lyric></note></measure>", external),
       "MusicXML 里声明了实体（<!ENTITY>），为安全起见不读取"},
      {"not XML", "MThd", "MusicXML 解析失败: No document element found（第 4 字节）"},
      {"cut short", score(kOneNote).substr(0, 150),
       "MusicXML 解析失败: Error parsing start element tag（第 149 字节）"},
      {"another document", "<html><body/></html>", "不是 MusicXML 乐谱（根元素是 <html>）"},
      {"timewise", "<score-timewise/>",
       "不支持 score-timewise 形式的 MusicXML（请导出为 partwise）"},
      {"divisions 0", withDivisions("0"), "MusicXML 的 divisions 不对: 0"},
      {"divisions not a number", withDivisions("x"), "MusicXML 的 divisions 不对: x"},
      {"no divisions",
       score("<measure><note><pitch><step>C</step><octave>4</octave></pitch>"
             "<duration>1</duration></note></measure>"),
       "MusicXML 在第一个音符之前没有给出 divisions"},
      {"time beyond range", withDivisions("0.5", "9000000000000000000"), "MusicXML 的时值超出范围"},
      {"negative duration", withDivisions("1", "-1"), "MusicXML 的 duration 不对: -1"},
      {"no notes", score("<measure><attributes><divisions>1</divisions></attributes></measure>"),
       "这个 MusicXML 里没有音符"},
  };
  // Compares full messages, so a case refused for a different reason fails as well. The first
  // score that is wrongly accepted ends the test.
  for (const Case& c : cases) {
    Result<ImportedSong> song = MusicXMLToProject(c.xml, "x");
    ASSERT_FALSE(song) << c.what;
    EXPECT_EQ(song.error().text(), c.error) << c.what;
  }
}

TEST(MusicXMLTest, TooManyNotesAreRefused) {
  std::string notes = "<measure><attributes><divisions>1</divisions></attributes>";
  // The inclusive bound makes one note more than the limit. They share one measure and carry no
  // ties, so nothing merges, and the count is passed at the last note.
  for (size_t i = 0; i <= kMaxImportNotes; ++i)
    notes += "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration></note>";
  Result<ImportedSong> song = MusicXMLToProject(score(notes + "</measure>"), "x");
  ASSERT_FALSE(song);
  EXPECT_EQ(song.error().text(), "MusicXML 里的音符太多（超过 100000 个）");
}

TEST(MusicXMLTest, BadArchivesAreRefused) {
  // This archive names a score path that climbs out of the package; the message repeats the path
  // as written.
  Result<std::string> outside = ExtractMxlScore(test::ReadFile(test::SongFixture("outside.mxl")));
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text(), "压缩乐谱里的路径指向包外: ../outside.musicxml");
  // Starts with the ZIP signature but has no archive behind it.
  Result<std::string> notZip = ExtractMxlScore("PK\x03\x04 not really");
  ASSERT_FALSE(notZip);
  // Only the start of the message is compared, because the rest gives the reason for the failure
  // and is not fixed here.
  EXPECT_EQ(notZip.error().text().rfind("打不开压缩乐谱: ", 0), 0u) << notZip.error().text();
  std::string good = test::ReadFile(test::SongFixture("two_parts.mxl"));
  // A ZIP file keeps its directory at the end, so the first half of a good archive has lost the
  // list of its entries.
  Result<std::string> cut = ExtractMxlScore(good.substr(0, good.size() / 2));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text().rfind("打不开压缩乐谱: ", 0), 0u) << cut.error().text();
}

}  // namespace
}  // namespace tv
