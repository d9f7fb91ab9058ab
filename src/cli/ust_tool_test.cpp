// End-to-end: the real program imports UST files and reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/encoding.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Feeds small UST files to the real program and compares its log with hand-worked note positions.
// The example song has a rest between two notes: 480 + 960 ticks put the second note at beat 3.00,
// and the rest itself is neither counted nor listed. The start-up test reuses the song simply to
// have a valid command to run.
const char* const kExample =
    "[#SETTING]\nTempo=140\nProjectName=abc\n"
    "[#0000]\nLength=480\nLyric=あ\nNoteNum=60\n"
    "[#0001]\nLength=960\nLyric=R\nNoteNum=60\n"
    "[#0002]\nLength=240\nLyric=い\nNoteNum=62\n"
    "[#TRACKEND]\n";

// Expects bare \n line ends; text that already had \r\n would get a second \r.
std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(UstToolTest, ReportsTheSameSongInUtf8AndShiftJIS) {
  test::TempDir dir;
  Result<std::string> sjis = UTF8ToShiftJIS(kExample);
  ASSERT_TRUE(sjis);
  test::WriteFile(dir / "utf8.ust", kExample);
  // Adding \r byte by byte after the conversion is harmless, since no second byte of a Shift-JIS
  // character equals \n.
  test::WriteFile(dir / "sjis.ust", crlf(*sjis));
  const std::vector<std::string> want = {
      "工程「abc」  140 BPM  2 个音符",
      "  #1 あ MIDI 60 beat 0.00 长 1.00",
      "  #2 い MIDI 62 beat 3.00 长 0.50",
  };
  for (const char* file : {"utf8.ust", "sjis.ust"}) {
    test::BinaryRun run = test::RunTolvarine({"--ust", file}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> log = run.LogMessages();
    // Guards the log.end() - 3 below, which would point before the start of a shorter log.
    ASSERT_GE(log.size(), want.size()) << run.err;
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()), want) << file;
    EXPECT_EQ(run.out, "");
  }
}

TEST(UstToolTest, ListsOnlyTheFirstFifteenNotes) {
  test::TempDir dir;
  // There is no ProjectName, so the report falls back on the file's name, and 99.9 is shown cut to
  // 99 rather than rounded to 100.
  std::string text = "[#SETTING]\nTempo=99.9\n";
  for (int i = 0; i < 40; ++i)
    text += "[#" + std::to_string(1000 + i) + "]\nLength=240\nLyric=n" + std::to_string(i) +
            "\nNoteNum=" + std::to_string(50 + i) + "\n";
  test::WriteFile(dir / "long song.ust", text);
  test::BinaryRun run = test::RunTolvarine({"--ust", "long song.ust"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> log = run.LogMessages();
  auto header = std::find(log.begin(), log.end(), "工程「long song」  99 BPM  40 个音符");
  ASSERT_NE(header, log.end()) << run.err;
  // The header and fifteen notes make 16 lines reaching the end of the log, so nothing follows the
  // list; this also keeps header[15] in range.
  ASSERT_EQ(log.end() - header, 16);
  EXPECT_EQ(header[1], "  #1 n0 MIDI 50 beat 0.00 长 0.50");
  // Note 15 has i = 14: pitch 50 + 14 = 64, starting after 14 half beats at 7.00.
  EXPECT_EQ(header[15], "  #15 n14 MIDI 64 beat 7.00 长 0.50");
}

TEST(UstToolTest, MissingOrEmptyFilesAreFatal) {
  test::TempDir dir;
  // Parses as a UST but holds only a rest, so no note is left to import.
  test::WriteFile(dir / "rests.ust", "[#0000]\nLength=480\nLyric=R\n");
  struct Case {
    const char* file;
    const char* last;
  } cases[] = {
      {"missing.ust", "导入失败: open missing.ust: no such file or directory"},
      {"rests.ust", "导入失败: 这个 UST 里没有可用的音符"},
  };
  for (const Case& c : cases) {
    test::BinaryRun run = test::RunTolvarine({"--ust", c.file}, dir.path());
    EXPECT_EQ(run.exitCode, 1) << c.file;
    std::vector<std::string> log = run.LogMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.last);
  }
}

TEST(StartupTest, ALateOptionLoadsTheSettingsAndCreatesTheFolders) {
  test::TempDir dir;
  test::WriteFile(dir / "song.ust", kExample);
  test::BinaryRun run = test::RunTolvarine({"--ust", "song.ust"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> log = run.LogMessages();
  ASSERT_FALSE(log.empty());
  // rfind from position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(log[0].rfind("WORLD 声码器: ", 0), 0u) << log[0];  // the start-up probe ran
  for (const char* folder : {"voicebanks", "exports", "projects"})
    EXPECT_TRUE(fs::is_directory(dir.path() / folder)) << folder;
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "settings.json"));

  // The folders come from the settings the start-up loaded.
  test::TempDir other;
  test::WriteFile(other / "song.ust", kExample);
  // Sets two of the three folders: projects must still appear under its default name, and out/wav
  // needs its parent created as well.
  test::WriteFile(other / "settings.json", R"({"voicebank_dir":"my banks","export_dir":"out/wav"})");
  run = test::RunTolvarine({"--ust", "song.ust"}, other.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const char* folder : {"my banks", "out/wav", "projects"})
    EXPECT_TRUE(fs::is_directory(other.path() / folder)) << folder;
  // The configured name replaces the default folder instead of adding to it.
  EXPECT_FALSE(fs::exists(other.path() / "voicebanks"));
}

}  // namespace
}  // namespace tv
