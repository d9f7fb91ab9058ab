/*
 * Tests the UST import from file to project. Most tests write a text into a temporary folder
 * through loadText, so reading, decoding and parsing run together, and expectNotes compares the
 * resulting notes. The extension and encoding checks are tested directly on short inputs.
 */
#include "core/ust.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

// The example song: a setting section, a note, a rest and a note.
const char* const kExample =
    "[#VERSION]\n"
    "UST Version1.2\n"
    "[#SETTING]\n"
    "Tempo=140\n"
    "ProjectName=abc\n"
    "[#0000]\n"
    "Length=480\n"
    "Lyric=あ\n"
    "NoteNum=60\n"
    "[#0001]\n"
    "Length=960\n"
    "Lyric=R\n"
    "NoteNum=60\n"
    "[#0002]\n"
    "Length=240\n"
    "Lyric=い\n"
    "NoteNum=62\n"
    "[#TRACKEND]\n";

// An expected note, with beat and length in beats, not ticks.
struct Want {
  int64_t pitch;
  double beat, length;
  std::string lyric;
};

// The file name matters: without a ProjectName key it becomes the name of the project.
Result<Project> loadText(const test::TempDir& dir, const std::string& name,
                         const std::string& text) {
  test::WriteFile(dir / name, text);
  return LoadUST(dir / name);
}

void expectNotes(const Project& p, const std::vector<Want>& want, const std::string& what) {
  // Stops the helper on a wrong count, so the indexing below stays in range. It leaves only this
  // function; the calling test goes on.
  ASSERT_EQ(p.Notes.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(p.Notes[i].Pitch, want[i].pitch) << what << " #" << i;
    EXPECT_DOUBLE_EQ(p.Notes[i].Beat, want[i].beat) << what << " #" << i;
    EXPECT_DOUBLE_EQ(p.Notes[i].Length, want[i].length) << what << " #" << i;
    EXPECT_EQ(p.Notes[i].Lyric, want[i].lyric) << what << " #" << i;
    EXPECT_TRUE(p.Notes[i].Pit.empty());
  }
}

// Also works on Shift-JIS text, since the byte for "\n" never occurs inside a two-byte character
// there.
std::string withCRLF(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(UstTest, ExampleSongInEveryEncodingAndLineEnding) {
  test::TempDir dir;
  Result<std::string> sjis = UTF8ToShiftJIS(kExample);
  ASSERT_TRUE(sjis);
  // Makes sure the conversion really changed the bytes; otherwise the Shift-JIS rounds would only
  // repeat the UTF-8 ones.
  ASSERT_NE(*sjis, kExample);
  for (const std::string& text : {std::string(kExample), withCRLF(kExample), *sjis,
                                  withCRLF(*sjis)}) {
    Result<Project> p = loadText(dir, "song.ust", text);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->Name, "abc");
    EXPECT_EQ(p->Tempo, 140);
    EXPECT_TRUE(p->Path.empty());
    ASSERT_EQ(p->Tracks.size(), 1u);
    // The example has no TrackName key, so this is the default name.
    EXPECT_EQ(p->Tracks[0].Name, "音轨 1");
    EXPECT_EQ(p->Tracks[0].Singer, "");
    EXPECT_FALSE(p->Tracks[0].Muted);
    EXPECT_EQ(p->Active, 0);
    // The first note takes 480 ticks, or 1 beat, and the rest 960, or 2, so the second note starts
    // at beat 3. Its 240 ticks are half a beat.
    expectNotes(*p, {{60, 0, 1, "あ"}, {62, 3, 0.5, "い"}}, "example");
    EXPECT_EQ(p->Tracks[0].Notes.size(), 2u);
  }
}

TEST(UstTest, KeysAndSections) {
  // Each row is a whole file with the tempo and notes it must give. A tempo of 120 and a pitch of
  // 60 are the defaults where the text sets no usable value.
  struct Case {
    const char* what;
    std::string text;
    double tempo;
    // Beats follow from the ticks before a note: the rests of 480 and 240 ticks put the next note
    // at 720 / 480 = 1.5. In the settings row, 960 ticks shift the song by 2 beats, while the
    // lyric "x" is lost because the first note header replaces the pending note.
    std::vector<Want> notes;
  } cases[] = {
      {"tempo 0 and a non-number are ignored",
       "[#SETTING]\nTempo=0\nTempo=fast\n[#0000]\nLength=480\nLyric=a\n", 120, {{60, 0, 1, "a"}}},
      {"the last tempo wins, even inside a note",
       "[#SETTING]\nTempo=100\n[#0000]\nLength=480\nTempo=150.5\nLyric=a\n", 150.5,
       {{60, 0, 1, "a"}}},
      {"limits on pitch and length",
       "[#0000]\nLength=60\nLyric=a\nNoteNum=5\n[#0001]\nLength=480\nLyric=b\nNoteNum=110\n", 120,
       {{12, 0, 0.25, "a"}, {96, 0.125, 1, "b"}}},
      {"a section without Length is not added and does not move on",
       "[#0000]\nLyric=a\nNoteNum=61\n[#0001]\nLength=480\nLyric=b\n", 120, {{60, 0, 1, "b"}}},
      {"rests and empty lyrics still move the position",
       "[#0000]\nLength=480\nLyric= r \n[#0001]\nLength=240\nLyric=  \n[#0002]\nLength=480\n"
       "Lyric= か \nNoteNum=64\n",
       120, {{64, 1.5, 1, "か"}}},
      {"TRACKEND does not end the last note; the file end does",
       "[#0000]\nLength=480\nLyric=a\n[#TRACKEND]\n", 120, {{60, 0, 1, "a"}}},
      {"comments, blank lines, lines without = and unknown keys",
       "// c\n\n[#0000]\nnonsense\nLength = 480 \nPreUtterance=10\n Lyric = a b \nNoteNum=x\n", 120,
       {{60, 0, 1, "a b"}}},
      {"any other [# header opens a note",
       "[#0000]\nLength=480\nLyric=a\n[#INSERT]\nLength=480\nLyric=b\n[#DELETE]\n", 120,
       {{60, 0, 1, "a"}, {60, 1, 1, "b"}}},
      {"a Length in the settings moves every note",
       "[#SETTING]\nLength=960\nLyric=x\n[#0000]\nLength=480\nLyric=a\n", 120, {{60, 2, 1, "a"}}},
      {"infinite and NaN lengths and tempos read as unparsable",
       "[#SETTING]\nTempo=inf\n[#0000]\nLength=nan\nLength=480\nLyric=a\n[#0001]\nLength=inf\n"
       "Length=240\nLyric=b\n",
       120, {{60, 0, 1, "a"}, {60, 1, 0.5, "b"}}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    Result<Project> p = loadText(dir, "t.ust", c.text);
    // A failed load ends the whole test here, as the checks below need a project; the row's
    // description tells which one it was.
    ASSERT_TRUE(p) << c.what << ": " << p.error().text();
    EXPECT_EQ(p->Tempo, c.tempo) << c.what;
    // No row sets ProjectName, so the name comes from "t.ust".
    EXPECT_EQ(p->Name, "t") << c.what;
    expectNotes(*p, c.notes, c.what);
  }
}

TEST(UstTest, NamesAndErrors) {
  test::TempDir dir;
  Result<Project> p = loadText(dir, "song.name.ust", "[#0000]\nLength=480\nLyric=a\n");
  ASSERT_TRUE(p);
  // Only the last extension is cut off.
  EXPECT_EQ(p->Name, "song.name");
  // An empty ProjectName must not replace the name taken from the file.
  p = loadText(dir, "n.ust", "[#SETTING]\nProjectName=\n[#0000]\nLength=480\nLyric=a\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Name, "n");

  // None of these yields a note: an empty file, a rest followed by a section without a lyric, and
  // bytes that contain no section header.
  for (const char* empty : {"", "[#0000]\nLength=480\nLyric=R\n[#0001]\nLength=480\n",
                            "\xff\xfe\x00garbage"}) {
    Result<Project> none = loadText(dir, "e.ust", empty);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "这个 UST 里没有可用的音符");
  }
  Result<Project> missing = LoadUST(dir / "missing.ust");
  ASSERT_FALSE(missing);
  // A read error reaches the caller with its own text, so a missing file is not reported as a song
  // without notes.
  EXPECT_EQ(missing.error().text(), "open " + (dir / "missing.ust") + ": no such file or directory");
}

TEST(UstTest, ExtensionTest) {
  // The rows cover letter case, both slashes, a dot that belongs to a folder, and ".ust" alone,
  // where the whole name counts as the extension.
  struct Case {
    const char* path;
    bool ust;
  } cases[] = {{"a.ust", true},   {"A.UST", true},    {"dir/x.Ust", true}, {"c:\\x\\y.ust", true},
               {"a.ust.tvr", false}, {"ust", false},   {"a.us", false},     {"d.ust/file", false},
               {"d.ust\\file", false}, {".ust", true}};
  for (const Case& c : cases) EXPECT_EQ(IsUST(c.path), c.ust) << c.path;
}

TEST(UstTest, DecodingKeepsUtf8AndFallsBackToShiftJIS) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"あ", true},
      {"\xc0\xaf", true},          // overlong forms pass the structural test
      {"\xed\xa0\x80", true},      // so do surrogates
      {"\xf0\x9f\x98\x80", true},
      {"\x82\xa0", false},         // Shift-JIS あ
      {"\xe3\x81", false},         // cut short
      {"\xf8\x80\x80\x80\x80", false},
      {"a\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << c.bytes;
  // These bytes pass the structural test, so they come back untouched and no Shift-JIS conversion
  // is tried.
  EXPECT_EQ(decodeUSTBytes("\xc0\xaf"), "\xc0\xaf");
  // The byte 82 fails the UTF-8 test, so the whole text is converted; its ASCII part reads the
  // same in both encodings.
  EXPECT_EQ(decodeUSTBytes("Lyric=\x82\xa0"), "Lyric=あ");
}

}  // namespace
}  // namespace tv
