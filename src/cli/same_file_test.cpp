// Tools that read one file and write another, asked to write over their own input: each
// refuses through the real program and the input file keeps every byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/wav.h"
#include "core/model.h"
#include "core/project_file.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

TEST(SameFile, AToolNeverWritesOverItsInput) {
  test::TempDir dir;
  Project song = NewProject();
  song.Name = "song";
  song.Notes = {MakeNote(60, 0, 1, "a")};
  ASSERT_TRUE(SaveProject(song, (dir.path() / "song.tvr").string()));
  ASSERT_TRUE(WriteWAVFloat(dir / "voice.wav", std::vector<double>(4410, 0.25), 44100));
  // A recording whose name ends in .tvr, so that the project saved for "take" is this file.
  fs::copy_file(dir.path() / "voice.wav", dir.path() / "take.tvr");
  fs::create_directories(dir.path() / "out");
  fs::copy_file(dir.path() / "voice.wav", dir.path() / "out/vocals.wav");
  fs::create_symlink("song.tvr", dir.path() / "link.wav");

  struct Case {
    std::vector<std::string> args;
    std::string input, named;  // the input file, and the output as the message names it
  };
  const std::vector<Case> cases = {
      {{"--render", "song.tvr", "song.tvr"}, "song.tvr", "song.tvr"},
      {{"--render", "song.tvr", "out/../song.tvr", "bank"}, "song.tvr", "out/../song.tvr"},
      {{"--render", "song.tvr", "link.wav"}, "song.tvr", "link.wav"},
      {{"--rvc", "voice.wav", "./voice.wav", "3"}, "voice.wav", "./voice.wav"},
      {{"--tonotes", "take.tvr", "take"}, "take.tvr", "take.tvr"},
      {{"--demucs", "out/vocals.wav", "out"}, "out/vocals.wav", "out/vocals.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const std::string before = test::ReadFile(dir.path() / c.input);
    test::BinaryRun run = test::RunTolvarine(c.args, dir.path(), {"TOLVARINE_WORLD=off"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<std::string> lines = run.LogMessages();
    ASSERT_FALSE(lines.empty()) << run.err;
    EXPECT_EQ(lines.back(), "输出文件不能是输入文件: " + c.named) << run.err;
    EXPECT_EQ(test::ReadFile(dir.path() / c.input), before);
  }
  // A different file is no conflict: the render goes ahead.
  ASSERT_EQ(test::RunTolvarine({"--makebank", "bank"}, dir.path()).exitCode, 0);
  test::BinaryRun other = test::RunTolvarine({"--render", "song.tvr", "song.wav", "bank"},
                                             dir.path(), {"TOLVARINE_WORLD=off"});
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_TRUE(fs::exists(dir.path() / "song.wav"));
}

}  // namespace
}  // namespace tv
