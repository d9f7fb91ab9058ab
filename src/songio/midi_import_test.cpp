// MIDI files written by another program (python3-mido) imported as projects.
#include "songio/midi_import.h"

#include <gtest/gtest.h>

#include <cmath>

#include "songio/song_file.h"
#include "songio/song_fixtures.h"

namespace tv {
namespace {

using test::expectNotes;
using test::WantNote;

class MidoSongTest : public ::testing::Test {
 protected:
  void SetUp() override { test::MakeMidoSongs(dir_.path()); }
  ImportedSong import(const std::string& name) {
    Result<ImportedSong> song = ImportSong(dir_ / name);
    EXPECT_TRUE(song) << song.error().text();
    return song ? std::move(*song) : ImportedSong{};
  }
  test::TempDir dir_;
};

TEST_F(MidoSongTest, FormatZeroSplitsChannelsIntoTracks) {
  ImportedSong song = import("format0_channels.mid");
  const Project& p = song.project;
  EXPECT_EQ(p.Name, "春の歌");  // Shift-JIS track name
  EXPECT_EQ(p.Tempo, 120);
  ASSERT_EQ(p.Tracks.size(), 3u);
  // 96 ticks per beat: 144 ticks of ら run into the next note and end where it starts;
  // 32 ticks are exactly a third of a beat.
  expectNotes(p.Tracks[0], {{60, 0, 1, "さ"},
                            {62, 1, 1, "く"},
                            {64, 2, 1, "ら"},
                            {67, 3, 1.0 / 3, "さ"},
                            {69, 10.0 / 3, 5.0 / 3, "く"}});
  EXPECT_EQ(p.Tracks[0].Name, "春の歌（通道 1）");
  expectNotes(p.Tracks[1], {{48, 0, 4, "a"}, {43, 4, 4, "a"}});
  expectNotes(p.Tracks[2], {{55, 0, 2, "a"}});  // the chord's top note
  EXPECT_EQ(p.Tracks[2].Name, "春の歌（通道 3）");
  EXPECT_EQ(p.Notes.size(), 5u);  // the first track is the working list
  EXPECT_EQ(song.report.trimmedNotes, 1);
  EXPECT_EQ(song.report.droppedChordNotes, 1);
  ASSERT_EQ(song.report.laterTempos.size(), 1u);
  EXPECT_EQ(song.report.laterTempos[0].Beat, 4);
  EXPECT_EQ(song.report.laterTempos[0].Bpm, 90);  // 666667 µs
  EXPECT_EQ(song.report.Messages(p.Tempo),
            (std::vector<std::string>{
                "第 4 拍速度变为 90 BPM：工程只有一个速度，按 120 BPM 导入，音符保持拍位置",
                "和弦只保留最高音：舍去了 1 个同时开始的音符",
                "截短了 1 个与下一个音符重叠的音符（每条音轨一次只唱一个音）"}));
}

TEST_F(MidoSongTest, FormatOneKeepsTracksWithNotesAndReadsGBKLyrics) {
  ImportedSong song = import("format1_gbk.mid");
  const Project& p = song.project;
  EXPECT_EQ(p.Name, "小歌");  // the tempo track's name
  EXPECT_EQ(p.Tempo, 96);
  ASSERT_EQ(p.Tracks.size(), 1u);  // the tempo track and the empty track hold no notes
  EXPECT_EQ(p.Tracks[0].Name, "旋律");
  expectNotes(p.Tracks[0],
              {{60, 0, 1, "你"}, {62, 1, 1, "好"}, {64, 2, 1, "世"}, {65, 3, 1, "界"}});
  EXPECT_TRUE(song.report.Messages(p.Tempo).empty());
}

TEST_F(MidoSongTest, TextEventsStandInForMissingLyrics) {
  ImportedSong song = import("text_lyrics.mid");
  const Project& p = song.project;
  EXPECT_EQ(p.Name, "text_lyrics");  // nothing names the song: the file does
  EXPECT_EQ(p.Tempo, 120);           // no tempo event
  ASSERT_EQ(p.Tracks.size(), 1u);
  EXPECT_EQ(p.Tracks[0].Name, "音轨 1");
  expectNotes(p.Tracks[0], {{70, 0, 100.0 / 120, "ha"},
                            {71, 1, 100.0 / 120, "ru"},
                            {72, 2, 100.0 / 120, "ka"},
                            {73, 3, 100.0 / 120, "ze"}});
}

TEST(MidiImportTest, NotesEndWhereTheNextStartsDespiteRounding) {
  // At 96 ticks per beat, 7/96 + 13/96 comes out a rounding step above 20/96: touching notes
  // must neither overlap nor count as trimmed; a real overlap is trimmed and counted.
  struct Case {
    uint64_t firstEnd;
    int64_t trimmed;
  } cases[] = {{20, 0}, {30, 1}};
  for (const Case& c : cases) {
    MidiSong song;
    song.Format = 1;
    song.TicksPerBeat = 96;
    song.Tracks.push_back({"", {{7, c.firstEnd, 0, 60}, {20, 40, 0, 62}}, {}, {}});
    Result<ImportedSong> got = MidiToProject(song, "x");
    ASSERT_TRUE(got) << got.error().text();
    const std::vector<Note>& notes = got->project.Tracks[0].Notes;
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_LE(notes[0].End(), notes[1].Beat) << c.firstEnd;
    EXPECT_NEAR(notes[0].End(), 20.0 / 96, 1e-15) << c.firstEnd;
    EXPECT_EQ(got->report.trimmedNotes, c.trimmed) << c.firstEnd;
  }
}

TEST(MidiImportTest, TempoEventsReadAsTheTempoTheyWereWrittenFrom) {
  for (double bpm : {120.0, 140.0, 96.5, 123.456, 33.0, 240.0}) {
    EXPECT_EQ(BpmOfMicros(static_cast<uint32_t>(std::llround(60e6 / bpm))), bpm);
  }
  EXPECT_EQ(BpmOfMicros(1), 60e6);
}

}  // namespace
}  // namespace tv
