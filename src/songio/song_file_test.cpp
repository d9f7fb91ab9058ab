// Round trips through the files other programs read: project → MIDI → project and
// project → UST → project keep every note, the tempo and the track names.
#include "songio/song_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/encoding.h"
#include "core/project_file.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Chinese, kana and romaji lyrics, notes on and off the beat, a gap (a rest), and a second
// track; the working list is ahead of the active track's own list, as in the editor.
Project sampleProject() {
  Project p;
  p.Name = "往返 テスト";
  p.Tempo = 132;
  p.Tracks.push_back({"主唱", "", {}, false, false});
  p.Tracks.push_back({"和声 ハモリ", "somebank", {}, true, false});
  p.Tracks[1].Notes = {MakeNote(55, 0.5, 1.5, "ka"), MakeNote(57, 2, 0.25, "shi"),
                       MakeNote(59, 2.25, 1.75, "ra")};
  // Track 0 is made active while still empty, then the working list is filled without a sync. The
  // export tests therefore pass only if ExportSong syncs first.
  p.Active = 0;
  p.loadActive();
  // Every beat and length is a multiple of 1/8, which a double holds exactly and which is a whole
  // number of UST ticks (0.125 beats is 60). That is what allows exact comparison after a round
  // trip.
  p.Notes = {MakeNote(60, 0, 1, "你"),     MakeNote(62, 1, 0.5, "好"),
             MakeNote(64, 1.5, 0.5, "さ"), MakeNote(65, 3, 2.75, "く"),
             MakeNote(67, 6.125, 1, "ra"), MakeNote(72, 7.125, 0.875, "这")};
  return p;
}

void expectSameTrack(const Track& got, const Track& want) {
  EXPECT_EQ(got.Name, want.Name);
  // An ASSERT, because the loop indexes both lists by the size of want.
  ASSERT_EQ(got.Notes.size(), want.Notes.size()) << want.Name;
  for (size_t i = 0; i < want.Notes.size(); ++i) {
    SCOPED_TRACE(want.Name + " note " + std::to_string(i));
    EXPECT_EQ(got.Notes[i].Pitch, want.Notes[i].Pitch);
    EXPECT_EQ(got.Notes[i].Beat, want.Notes[i].Beat);
    EXPECT_EQ(got.Notes[i].Length, want.Notes[i].Length);
    EXPECT_EQ(got.Notes[i].Lyric, want.Notes[i].Lyric);
  }
}

TEST(SongFileTest, MidiRoundTripKeepsNotesTempoAndTrackNames) {
  test::TempDir dir;
  Project p = sampleProject();
  Result<ExportResult> out = ExportSong(p, dir / "song.mid");
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(out->files.size(), 1u);
  // Six notes from the working list and three from the second track.
  EXPECT_EQ(out->files[0].notes, 9u);
  // No two notes in a track overlap, so nothing has to be dropped or trimmed and the report must
  // be silent.
  EXPECT_TRUE(out->report.Messages(p.Tempo).empty());
  Result<ImportedSong> back = ImportSong(dir / "song.mid");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->project.Name, p.Name);
  EXPECT_EQ(back->project.Tempo, 132);
  ASSERT_EQ(back->project.Tracks.size(), 2u);
  // ExportSong synced p, so p.Tracks[0] now holds the working list and can serve as the expected
  // value.
  expectSameTrack(back->project.Tracks[0], p.Tracks[0]);
  expectSameTrack(back->project.Tracks[1], p.Tracks[1]);
  EXPECT_TRUE(back->report.Messages(132).empty());
}

TEST(SongFileTest, UstRoundTripKeepsEachTrackInItsOwnFile) {
  test::TempDir dir;
  Project p = sampleProject();
  // A tempo with a fraction shows that the UST text does not round it to a whole number.
  p.Tempo = 87.5;
  Result<ExportResult> out = ExportSong(p, dir / "song.ust");
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(out->files.size(), 2u);
  EXPECT_EQ(out->files[0].path, dir / "song.ust");
  EXPECT_EQ(out->files[1].path, dir / "song-2.ust");
  EXPECT_TRUE(out->files[0].utf8);   // 这 has no Shift-JIS form
  EXPECT_FALSE(out->files[1].utf8);  // kana and romaji have
  for (size_t i = 0; i < 2; ++i) {
    // Each file comes back as a project of its own with a single track, and file i matches track i
    // because both tracks hold notes.
    Result<ImportedSong> back = ImportSong(out->files[i].path);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->project.Name, p.Name);
    EXPECT_EQ(back->project.Tempo, 87.5);
    ASSERT_EQ(back->project.Tracks.size(), 1u);
    expectSameTrack(back->project.Tracks[0], p.Tracks[i]);
  }
  // UTAU reads Shift-JIS: the kana track's file is that, rests as R notes.
  const std::string sjis = test::ReadFile(out->files[1].path);
  Result<std::string> text = ShiftJISToUTF8(sjis);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("TrackName=和声 ハモリ\r\n"), std::string::npos) << *text;
  // The second track starts at beat 0.5, so its file opens with a rest of 0.5 * 480 = 240 ticks.
  EXPECT_NE(text->find("[#0000]\r\nLength=240\r\nLyric=R\r\nNoteNum=60\r\n"), std::string::npos);
  EXPECT_NE(sjis, *text);  // not plain ASCII: really encoded
}

TEST(SongFileTest, ExportRefusesWhatItCannotWrite) {
  test::TempDir dir;
  Project p = sampleProject();
  Result<ExportResult> wav = ExportSong(p, dir / "song.wav");
  ASSERT_FALSE(wav);
  EXPECT_EQ(wav.error().text(), "只能导出为 .mid 或 .ust: " + dir / "song.wav");
  // A new project has no notes, so the UST export stops before it opens any file.
  Project empty = NewProject();
  Result<ExportResult> ust = ExportSong(empty, dir / "empty.ust");
  ASSERT_FALSE(ust);
  EXPECT_EQ(ust.error().text(), "工程里还没有音符");
  // Covers both refusals: neither export left a file behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(SongFileTest, ExportWritesOneNoteAtATime) {
  test::TempDir dir;
  Project p = NewProject();
  p.Tempo = 120;
  // Notes 60 and 64 start together, so one is dropped, and the kept 64 would last until 1.5 but is
  // cut to 1, where 62 starts. Hence one dropped and one trimmed note.
  p.Notes = {MakeNote(60, 0, 1, "a"), MakeNote(64, 0, 1.5, "i"), MakeNote(62, 1, 1, "u")};
  // The same project is exported twice. Equal counts the second time need the first export to
  // leave its notes alone and each export to start a fresh report.
  for (const char* file : {"mono.mid", "mono.ust"}) {
    Result<ExportResult> out = ExportSong(p, dir / file);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->report.droppedChordNotes, 1) << file;
    EXPECT_EQ(out->report.trimmedNotes, 1) << file;
    Result<ImportedSong> back = ImportSong(dir / file);
    ASSERT_TRUE(back) << back.error().text();
    Track want{"", "", {MakeNote(64, 0, 1, "i"), MakeNote(62, 1, 1, "u")}, false, false};
    // The track name is not under test here, so it is taken from the import to let expectSameTrack
    // compare the notes.
    want.Name = back->project.Tracks[0].Name;
    expectSameTrack(back->project.Tracks[0], want);
  }
}

TEST(SongFileTest, ReadsOnlyRegularFilesOfBoundedSize) {
  test::TempDir dir;
  // The .mid ending matters: it sends the directory down the foreign-song path, whose error text
  // is expected below.
  fs::create_directory(dir / "folder.mid");
  Result<ImportedSong> folder = ImportSong(dir / "folder.mid");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "read " + dir / "folder.mid" + ": is a directory");
  Result<ImportedSong> missing = ImportSong(dir / "missing.mxl");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open " + dir / "missing.mxl" + ": no such file or directory");
  {
    std::ofstream big(dir / "big.musicxml", std::ios::binary);
    // Seeking to 65 MiB and writing one byte makes a file just past the 64 MiB limit without
    // writing all its content. The enclosing block closes the stream, so the byte is on file
    // before the import.
    big.seekp(static_cast<std::streamoff>(65u << 20));
    big.put('x');
  }
  Result<ImportedSong> large = ImportSong(dir / "big.musicxml");
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text(), "read " + dir / "big.musicxml" + ": larger than 64 MiB");
}

}  // namespace
}  // namespace tv
