// End-to-end: the real program imports songs of other programs as projects and exports
// projects for them; bad files end with a clear message, status 1 and no project.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/project_file.h"
#include "songio/import_report.h"
#include "songio/midi_test_bytes.h"
#include "songio/song_fixtures.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// The log from the first line that starts with prefix on.
std::vector<std::string> logFrom(const test::BinaryRun& run, const std::string& prefix) {
  std::vector<std::string> log = run.LogMessages();
  // Nothing before the first match is checked, so start-up lines may change freely. With no match
  // the result is empty: a comparison with a full list then fails, while a bare front() on it
  // needs at least one match.
  auto it = std::find_if(log.begin(), log.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  return {it, log.end()};
}

TEST(SongToolsTest, ImportReportsTracksAndChangesAndSavesTheProject) {
  test::TempDir dir;
  test::MakeMidoSongs(dir.path());
  test::BinaryRun run =
      test::RunTolvarine({"--import", "format0_channels.mid", "song"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The whole tail of the log is compared, so an extra, missing or reordered line fails the test,
  // not just a changed one.
  EXPECT_EQ(logFrom(run, "已导入"),
            (std::vector<std::string>{
                "已导入「春の歌」  120 BPM  3 条音轨  8 个音符",
                "  音轨「春の歌（通道 1）」 5 个音符",
                "  音轨「春の歌（通道 2）」 2 个音符",
                "  音轨「春の歌（通道 3）」 1 个音符",
                "第 4 拍速度变为 90 BPM：工程只有一个速度，按 120 BPM 导入，音符保持拍位置",
                "和弦只保留最高音：舍去了 1 个同时开始的音符",
                "截短了 1 个与下一个音符重叠的音符（每条音轨一次只唱一个音）",
                "已保存 song.tvr",
            }))
      << run.err;
  // The command line named the project "song"; the program adds .tvr, as its last log line shows.
  Result<Project> saved = LoadProject(dir / "song.tvr");
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->Tracks.size(), 3u);
  EXPECT_EQ(saved->Notes[2].Lyric, "ら");

  run = test::RunTolvarine({"--import", test::SongFixture("two_parts.mxl").string(), "score.tvr"},
                           dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Unlike "song" above, this output name already ends in .tvr. Only the first line is compared;
  // front() relies on logFrom having found it.
  EXPECT_EQ(logFrom(run, "已导入").front(), "已导入「测试曲」  100 BPM  3 条音轨  15 个音符");
}

TEST(SongToolsTest, ExportedFilesImportBackToTheSameSong) {
  test::TempDir dir;
  Project p;
  p.Name = "来回";
  p.Tempo = 150;
  p.Tracks.push_back({"主唱", "", {}, false, false});
  p.Tracks.push_back({"コーラス", "", {}, false, false});
  // The second track is filled directly in Tracks, while the first is the active one and gets its
  // notes through p.Notes below. loadActive comes before that assignment so that it cannot replace
  // the new notes with the track's empty list.
  p.Tracks[1].Notes = {MakeNote(57, 1, 1, "あ"), MakeNote(59, 2.5, 0.5, "ri")};
  p.loadActive();
  // Beats and lengths are multiples of one half, which doubles hold exactly, so the round trip can
  // be compared with EXPECT_EQ instead of a tolerance.
  p.Notes = {MakeNote(60, 0, 0.5, "这"), MakeNote(62, 0.5, 1.5, "で"), MakeNote(64, 3, 1, "mi")};
  ASSERT_TRUE(SaveProject(p, dir / "song.tvr"));

  test::BinaryRun run = test::RunTolvarine({"--export", "song.tvr", "out.mid"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.LogMessages().back(), "已导出「来回」  2 条音轨  5 个音符 → out.mid");
  run = test::RunTolvarine({"--export", "song.tvr", "out.ust"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A UST file takes one track here, so the second track goes to out-2.ust. Only the first track
  // has a character outside Shift-JIS (这), which is why the UTF-8 remark stands on its line alone.
  EXPECT_EQ(
      logFrom(run, "已导出"),
      (std::vector<std::string>{
          "已导出「来回」  1 条音轨  3 个音符 → out.ust（有 Shift-JIS 写不下的字，按 UTF-8 写出）",
          "已导出「来回」  1 条音轨  2 个音符 → out-2.ust"}));

  auto expectSameNotes = [](const Track& got, const Track& want) {
    EXPECT_EQ(got.Name, want.Name);
    // ASSERT leaves only this lambda, not the test, but that is enough to keep the loop from
    // indexing past the end of a shorter list.
    ASSERT_EQ(got.Notes.size(), want.Notes.size());
    for (size_t i = 0; i < want.Notes.size(); ++i) {
      EXPECT_EQ(got.Notes[i].Pitch, want.Notes[i].Pitch);
      EXPECT_EQ(got.Notes[i].Beat, want.Notes[i].Beat);
      EXPECT_EQ(got.Notes[i].Length, want.Notes[i].Length);
      EXPECT_EQ(got.Notes[i].Lyric, want.Notes[i].Lyric);
    }
  };
  // Brings the notes set through p.Notes back into Tracks[0], which the comparisons below read as
  // the expected value.
  p.syncActive();
  run = test::RunTolvarine({"--import", "out.mid", "back.tvr"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Result<Project> back = LoadProject(dir / "back.tvr");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Name, "来回");
  EXPECT_EQ(back->Tempo, 150);
  ASSERT_EQ(back->Tracks.size(), 2u);
  expectSameNotes(back->Tracks[0], p.Tracks[0]);
  expectSameNotes(back->Tracks[1], p.Tracks[1]);
  for (int i = 0; i < 2; ++i) {
    const std::string ust = i == 0 ? "out.ust" : "out-2.ust";
    run = test::RunTolvarine({"--import", ust, "back-ust.tvr"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Both passes write and reload the same back-ust.tvr, so the second import also has to replace
    // an existing project. Each UST comes back as one track, hence Tracks[0] against p.Tracks[i].
    back = LoadProject(dir / "back-ust.tvr");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Tempo, 150);
    expectSameNotes(back->Tracks[0], p.Tracks[i]);
  }
}

TEST(SongToolsTest, BadSongsAreFatalAndWriteNoProject) {
  using test::kEndOfTrack;
  using test::MidiFileBytes;
  // The explicit length is needed because the literal contains zero bytes, at which a plain C
  // string would end. These 8 bytes and the 4 of kEndOfTrack make the 12-byte chunk named in the
  // first expected message.
  const std::string note("\x00\x90\x3C\x64\x60\x80\x3C\x00", 8);
  const std::string good = MidiFileBytes(1, 480, {note + kEndOfTrack});
  std::string longChunk = good;
  // The MIDI header takes 14 bytes and the chunk tag 4, so byte 18 is the highest of the
  // big-endian chunk length: 12 becomes 0x0100000C = 16777228.
  longChunk[18] = 0x01;
  std::string million("\x00\x90\x3C\x64\x01\x3C\x00", 7);
  // Only the first note carries a status byte; the 999999 added here rely on running status. That
  // makes a million notes in about 6 MB, ten times the limit of 100000.
  for (int i = 1; i < 1000000; ++i) million += std::string("\x00\x3C\x64\x01\x3C\x00", 6);
  struct Case {
    const char* file;
    std::string bytes;
    const char* last;
  } cases[] = {
      {"truncated.mid", good.substr(0, good.size() - 4),
       "导入失败: MIDI 音轨 1 的数据块长 12 字节，超出了文件末尾（文件不完整）"},
      {"long.mid", longChunk,
       "导入失败: MIDI 音轨 1 的数据块长 16777228 字节，超出了文件末尾（文件不完整）"},
      {"running.mid", MidiFileBytes(0, 480, {note.substr(1) + kEndOfTrack}),
       "导入失败: MIDI 音轨 1 的事件缺少状态字节（开头不能沿用运行状态）"},
      {"zero.mid", MidiFileBytes(0, 0, {note}),
       "导入失败: MIDI 文件的时间分辨率为 0（每拍 0 tick）"},
      {"smpte.mid", MidiFileBytes(0, 0xE250, {note}),
       "导入失败: 不支持按 SMPTE 时间码计时的 MIDI 文件"},
      {"million.mid", MidiFileBytes(0, 480, {million + kEndOfTrack}),
       "导入失败: MIDI 文件里的音符太多（超过 100000 个）"},
      {"bomb.musicxml",
       "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;\">]>"
       "<score-partwise>&lol2;</score-partwise>",
       "导入失败: MusicXML 里声明了实体（<!ENTITY>），为安全起见不读取"},
      {"xxe.xml",
       "<?xml version=\"1.0\"?><!DOCTYPE score-partwise [<!ENTITY xxe SYSTEM "
       "\"file:///etc/hostname\">]>"
       "<score-partwise><work><work-title>&xxe;</work-title></work></score-partwise>",
       "导入失败: MusicXML 里声明了实体（<!ENTITY>），为安全起见不读取"},
      {"outside.mxl", test::ReadFile(test::SongFixture("outside.mxl")),
       "导入失败: 压缩乐谱里的路径指向包外: ../outside.musicxml"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so a project left by one cannot hide or fake the result of
    // another.
    test::TempDir dir;
    test::WriteFile(dir / c.file, c.bytes);
    test::BinaryRun run = test::RunTolvarine({"--import", c.file, "out.tvr"}, dir.path());
    EXPECT_EQ(run.exitCode, 1) << c.file;
    std::vector<std::string> log = run.LogMessages();
    // back() on an empty vector is undefined, so an empty log has to stop the test here.
    ASSERT_FALSE(log.empty()) << c.file;
    EXPECT_EQ(log.back(), c.last) << c.file;
    EXPECT_FALSE(fs::exists(dir / "out.tvr")) << c.file;
    // is_empty throws for a missing path, so this also needs projects/ to exist after the failed
    // import.
    EXPECT_TRUE(fs::is_empty(dir.path() / "projects")) << c.file;
  }
}

TEST(SongToolsTest, ExportNeedsAProjectAndAKnownFormat) {
  test::TempDir dir;
  Project p = NewProject();
  p.Notes = {MakeNote(60, 0, 1, "a")};
  ASSERT_TRUE(SaveProject(p, dir / "song.tvr"));
  struct Case {
    // The output name is args[2], which also labels a failed case.
    std::vector<std::string> args;
    const char* last;
  } cases[] = {
      {{"--export", "missing.tvr", "x.mid"},
       "打开失败: open missing.tvr: no such file or directory"},
      {{"--export", "song.tvr", "x.wav"}, "导出失败: 只能导出为 .mid 或 .ust: x.wav"},
      {{"--export", "song.tvr", "song.tvr"}, "输出文件不能是输入文件: song.tvr"},
  };
  for (const Case& c : cases) {
    test::BinaryRun run = test::RunTolvarine(c.args, dir.path());
    EXPECT_EQ(run.exitCode, 1) << c.args[2];
    ASSERT_FALSE(run.LogMessages().empty());
    EXPECT_EQ(run.LogMessages().back(), c.last);
  }
  // All cases share one folder, so these checks after the loop cover every run: neither refused
  // export may leave a file behind.
  EXPECT_FALSE(fs::exists(dir / "x.mid"));
  EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

}  // namespace
}  // namespace tv
