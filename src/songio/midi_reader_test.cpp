/*
 * Feeds ParseMidi hand-built byte strings and checks the notes, texts, tempos or error message
 * that come back. The event bytes are spelled out in each test, and the chunk helpers put lengths
 * and a header around them, so a case can break a file by overwriting one byte at a known offset
 * or by cutting it short. Error cases compare the whole message, including the track number and
 * byte offset it carries. The flood test derives its text counts from the shared import limit, so
 * they move with it.
 */
#include "songio/midi_reader.h"

#include <gtest/gtest.h>

#include "songio/import_report.h"
#include "songio/midi_test_bytes.h"

namespace tv {
namespace {

using test::kEndOfTrack;
using test::MidiChunk;
using test::MidiFileBytes;

// Takes ints so that character literals and values above 127 can stand in one list. Zero bytes
// survive because each value is pushed on its own instead of passing through a C string.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// The status byte 0x92 has to outlive the lyric event: the note-on for key 62 carries no status of
// its own and is still expected as a note at tick 96.
TEST(MidiReaderTest, ReadsNotesWithRunningStatusAndVelocityZeroOffs) {
  // delta, status, data: two notes on channel 2 sharing one status byte, a lyric in between,
  // a chunk of unknown type that must be skipped, a note still sounding at the end.
  std::string track = bytes({0x00, 0xFF, 0x03, 0x02, 'h', 'i',  // track name
                             0x00, 0x92, 60,   100,             // note on
                             0x60, 60,   0,                     // running status: off
                             0x00, 0xFF, 0x05, 0x01, 'a',       // lyric
                             0x00, 62,   90,                    // running status again: on
                             0x81, 0x40, 0x82, 62,   0,         // delta 192, note off
                             0x00, 0x91, 64,   1,               // never ended
                             0x10, 0xB1, 7,    100});           // a controller, 16 ticks on
  std::string file =
      MidiFileBytes(0, 96, {}) + MidiChunk("XFIH", "junk") + MidiChunk("MTrk", track + kEndOfTrack);
  // The header was built for zero tracks so that the XFIH chunk could be put before the MTrk
  // chunk. The count is the big-endian pair at offsets 10 and 11, after the 8-byte chunk head and
  // the format.
  file[11] = 1;  // one track
  Result<MidiSong> song = ParseMidi(file);
  ASSERT_TRUE(song) << song.error().text();
  EXPECT_EQ(song->TicksPerBeat, 96);
  ASSERT_EQ(song->Tracks.size(), 1u);
  const MidiTrackData& t = song->Tracks[0];
  EXPECT_EQ(t.Name, "hi");
  ASSERT_EQ(t.Notes.size(), 3u);
  EXPECT_EQ(t.Notes[0].Start, 0u);
  EXPECT_EQ(t.Notes[0].End, 96u);
  EXPECT_EQ(t.Notes[0].Channel, 2);
  EXPECT_EQ(t.Notes[1].Key, 62);
  EXPECT_EQ(t.Notes[1].Start, 96u);
  // The delta 0x81 0x40 is 1 * 128 + 64 = 192 ticks, so the note ends at 96 + 192 = 288.
  EXPECT_EQ(t.Notes[1].End, 288u);
  EXPECT_EQ(t.Notes[2].Start, 288u);
  EXPECT_EQ(t.Notes[2].End, 304u);  // ends with the track
  ASSERT_EQ(t.Lyrics.size(), 1u);
  EXPECT_EQ(t.Lyrics[0].Tick, 96u);
  EXPECT_EQ(t.Lyrics[0].Bytes, "a");
}

TEST(MidiReaderTest, TempoEventsAreSortedOverAllTracks) {
  std::string conductor = bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) + kEndOfTrack;
  std::string late = bytes({0x83, 0x60, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,  // 480: 600000 µs
                            0x00, 0x90, 60, 1, 0x10, 60, 0}) +
                     kEndOfTrack;
  // The track with the later tempo comes first in the file, so reading order alone would give
  // 600000 before 500000.
  Result<MidiSong> song = ParseMidi(MidiFileBytes(1, 480, {late, conductor}));
  ASSERT_TRUE(song) << song.error().text();
  ASSERT_EQ(song->Tempos.size(), 2u);
  EXPECT_EQ(song->Tempos[0].MicrosPerBeat, 500000u);
  EXPECT_EQ(song->Tempos[1].Tick, 480u);
  EXPECT_EQ(song->Tempos[1].MicrosPerBeat, 600000u);
}

TEST(MidiReaderTest, BadFilesGiveClearErrors) {
  // Eight event bytes and the four of the end-of-track event make the 12 that the truncation
  // message quotes.
  const std::string note = bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}) + kEndOfTrack;
  const std::string good = MidiFileBytes(1, 480, {note});
  std::string longChunk = good;
  // Offsets 18 to 21 hold the track length, after 14 header bytes and the chunk type. 12 becomes
  // 0x7F00000C, which is 2130706444.
  longChunk[18] = 0x7F;  // the MTrk length now runs far past the end
  std::string longHeader = good;
  longHeader[7] = 100;  // a header chunk longer than the file
  // Byte offsets in the messages count from 0 inside the track data: the delta is byte 0, the
  // status byte 1, the first data byte 2. A delta still running after four bytes is reported like
  // an event that was cut off.
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", "不是 MIDI 文件（缺少 MThd 文件头）"},
      {"a RIFF file", "RIFF\x10\0\0\0WAVEfmt ", "不是 MIDI 文件（缺少 MThd 文件头）"},
      {"header longer than the file", longHeader, "MIDI 文件头不完整"},
      {"truncated in a track", good.substr(0, good.size() - 3),
       "MIDI 音轨 1 的数据块长 12 字节，超出了文件末尾（文件不完整）"},
      {"a track missing", good.substr(0, 14), "MIDI 文件不完整：文件头写着 1 条音轨，只找到 0 条"},
      {"chunk longer than the file", longChunk,
       "MIDI 音轨 1 的数据块长 2130706444 字节，超出了文件末尾（文件不完整）"},
      {"running status at the start", MidiFileBytes(1, 480, {bytes({0x00, 60, 100}) + kEndOfTrack}),
       "MIDI 音轨 1 的事件缺少状态字节（开头不能沿用运行状态）"},
      {"division 0", MidiFileBytes(1, 0, {note}), "MIDI 文件的时间分辨率为 0（每拍 0 tick）"},
      {"SMPTE division", MidiFileBytes(1, 0xE728, {note}), "不支持按 SMPTE 时间码计时的 MIDI 文件"},
      {"format 2", MidiFileBytes(2, 480, {note}), "不支持格式 2 的 MIDI 文件（只读格式 0 和 1）"},
      {"event cut inside the chunk", MidiFileBytes(0, 480, {bytes({0x00, 0x90, 60})}),
       "MIDI 音轨 1 的事件不完整（数据在事件中间结束）"},
      {"meta longer than its chunk", MidiFileBytes(0, 480, {bytes({0x00, 0xFF, 0x05, 0x40, 'a'})}),
       "MIDI 音轨 1 的事件不完整（数据在事件中间结束）"},
      {"delta of five bytes",
       MidiFileBytes(0, 480, {bytes({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1})}),
       "MIDI 音轨 1 的事件不完整（数据在事件中间结束）"},
      {"status byte as data", MidiFileBytes(0, 480, {bytes({0x00, 0x90, 0x90, 1}) + kEndOfTrack}),
       "MIDI 音轨 1 在第 2 字节处有无效的数据字节"},
      {"system message", MidiFileBytes(0, 480, {bytes({0x00, 0xF8}) + kEndOfTrack}),
       "MIDI 音轨 1 在第 1 字节处有无效的状态字节 0xF8"},
  };
  for (const Case& c : cases) {
    Result<MidiSong> song = ParseMidi(c.bytes);
    ASSERT_FALSE(song) << c.what;
    EXPECT_EQ(song.error().text(), c.error) << c.what;
  }
}

TEST(MidiReaderTest, RefusesFloodsOfNotesAndTexts) {
  // A million notes in 6 MB; empty lyric and text events at four bytes each, which would
  // otherwise cost a hundred times their size in memory.
  std::string notes = bytes({0x00, 0x90, 60, 100, 0x01, 60, 0});
  notes.reserve(1000000 * 6);
  // The first note wrote the status byte, so under running status each further note costs six
  // bytes.
  for (int i = 1; i < 1000000; ++i) notes += bytes({0x00, 60, 100, 0x01, 60, 0});
  std::string lyrics, texts;
  // The loop runs 200001 times for a limit of 400000, so neither track passes the limit alone but
  // together they hold 400002 events. That shows the count spans tracks and both kinds of text.
  for (size_t i = 0; i <= kMaxImportTexts / 2; ++i) {
    lyrics += bytes({0x00, 0xFF, 0x05, 0x00});
    texts += bytes({0x00, 0xFF, 0x01, 0x00});
  }
  struct Case {
    const char* what;
    std::vector<std::string> tracks;
    const char* error;
  } cases[] = {
      {"a million notes", {notes + kEndOfTrack}, "MIDI 文件里的音符太多（超过 100000 个）"},
      {"lyrics and texts over two tracks",
       {lyrics + kEndOfTrack, texts + kEndOfTrack},
       "MIDI 文件里的歌词和文字事件太多（超过 400000 个）"},
  };
  for (const Case& c : cases) {
    Result<MidiSong> song = ParseMidi(MidiFileBytes(1, 480, c.tracks));
    ASSERT_FALSE(song) << c.what;
    EXPECT_EQ(song.error().text(), c.error) << c.what;
  }
  // Up to the limit they are read.
  lyrics.resize(lyrics.size() - 8);
  // With two four-byte lyrics removed, 199999 + 200001 gives exactly 400000 events, this time in a
  // single track.
  Result<MidiSong> song = ParseMidi(MidiFileBytes(1, 480, {lyrics + texts + kEndOfTrack}));
  ASSERT_TRUE(song) << song.error().text();
  EXPECT_EQ(song->Tracks[0].Lyrics.size() + song->Tracks[0].Texts.size(), kMaxImportTexts);
}

}  // namespace
}  // namespace tv
