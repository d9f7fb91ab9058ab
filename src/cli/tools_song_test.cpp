// --song2project end to end: the real program turns a song into a saved project, or fails
// with one clear message and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/project_file.h"
#include "support/run_binary.h"
#include "transcribe/song_test_fixture.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Runs the real program in a temporary folder and judges it by its exit code, its log and the
// files it leaves. The fixture supplies models and a synthetic song; one test follows a successful
// run through to the reloaded project, the other feeds in bad input and checks that no project
// appears.
class SongToProjectTool : public test::SongFixture {
 protected:
  test::BinaryRun run(std::vector<std::string> args) {
    // Callers pass just what follows the option.
    args.insert(args.begin(), "--song2project");
    return test::RunTolvarine(
        args, dir.path(),
        {"TOLVARINE_ORT=" + (test::SourceDir() / "runtime/libonnxruntime.so").string()});
  }
  // Compares whole messages, so a changed count or tempo fails the test.
  static bool has(const std::vector<std::string>& lines, const std::string& want) {
    return std::find(lines.begin(), lines.end(), want) != lines.end();
  }
};

TEST_F(SongToProjectTool, SavesTheTranscribedSong) {
  installModels({.separation = true, .speech = true, .activity = true});
  writeSong("song.wav", test::TwoPhraseMelody(), {.backing = true});
  const test::BinaryRun r = run({"song.wav", "out/melody", "--tempo", "120"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> log = r.LogMessages();
  EXPECT_TRUE(has(log, "速度 120 BPM（指定）")) << r.err;
  // OUT was given without an extension; the program adds .tvr and, as out/ is not made here, has
  // to create that folder.
  EXPECT_TRUE(has(log, "已保存 out/melody.tvr：7 个音符，2 个乐句，速度 120 BPM")) << r.err;
  for (const char* stage :
       {"分离人声… 完成", "检测人声段… 完成", "提取音高… 完成", "识别歌词… 完成"}) {
    // Matches the start of the message alone, leaving open whatever follows the stage's name.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
      return l.starts_with(stage);
    })) << stage;
  }
  auto saved = LoadProject((dir.path() / "out/melody.tvr").string());
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->Name, "melody");
  EXPECT_EQ(saved->Tempo, 120);
  ASSERT_EQ(saved->Tracks.size(), 1u);
  const std::vector<Note>& notes = saved->Tracks[0].Notes;
  ASSERT_EQ(notes.size(), 7u);
  EXPECT_EQ(notes[0].Lyric, "小");
  EXPECT_EQ(notes[3].Lyric, "-");
  EXPECT_FALSE(notes[0].Pit.empty());
}

TEST_F(SongToProjectTool, BadInputEndsWithOneMessageAndNoProject) {
  installModels({.separation = true, .speech = false, .activity = false});
  // Two seconds of zero samples: a readable file with no voice in it.
  ASSERT_TRUE(WriteWAVMono("silence.wav", std::vector<double>(44100 * 2, 0.0), 44100));
  // 2 * 3600 seconds is the 120 minutes the message quotes.
  test::WriteLongWavHeader(dir.path() / "long.wav", 2 * 3600, 8000);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"silence.wav", "p1"}, "转换失败: 没有检测到人声"},
      {{"long.wav", "p2", "--solo"}, "转换失败: 歌曲太长（120 分钟），最多 10 分钟"},
      {{"silence.wav", "p3", "--tempo", "fast"}, "速度要在 20 到 400 BPM 之间: fast"},
      {{"take.tvr", "take"}, "输出文件不能是输入文件: take.tvr"},
  };
  // OUT "take" becomes take.tvr, the input itself. The content is plain text, so the expected
  // message also shows that the refusal comes before any attempt to decode it.
  test::WriteFile(dir.path() / "take.tvr", "a take saved under the wrong name");
  for (const auto& c : cases) {
    const test::BinaryRun r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    const std::vector<std::string> log = r.LogMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.message) << r.err;
  }
  // Looks once after all the cases, so a project left by any of them is found; take.tvr is exempt
  // because the test wrote it.
  for (const auto& [name, bytes] : test::ReadTree(dir.path())) {
    EXPECT_FALSE(name.ends_with(".tvr") && name != "take.tvr") << name;
  }
  EXPECT_EQ(test::ReadFile(dir.path() / "take.tvr"), "a take saved under the wrong name");
}

}  // namespace
}  // namespace tv
