// The command line as a user meets it: a mistyped option or a tool short of arguments prints
// the usage and exits 1 before anything loads (no editor window, no folders), --help lists
// every tool.
#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/process.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tv::cli {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, BadOptionsPrintTheUsageAndOpenNoWindow) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--no-such-tool"}, "未知的选项 --no-such-tool"},
      {{"--rendr", "a.tvr", "b.wav"}, "未知的选项 --rendr"},
      {{"-x"}, "未知的选项 -x"},
      {{"--render"}, "--render 至少需要 2 个参数\n用法: tolvarine --render SONG.tvr OUT.wav [BANK]"},
      {{"--morphbank", "a", "b"}, "--morphbank 至少需要 3 个参数"},
  };
  for (const Case& c : cases) {
    test::TempDir work;
    ProcessOptions options;
    options.workingDir = work.path().string();
    options.env = {"DISPLAY=", "SDL_VIDEODRIVER=dummy"};
    std::vector<std::string> argv = {test::TolvarineBinary().string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunProcess(argv, options);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->exitCode, 1) << c.args[0];
    EXPECT_NE(r->err.find(c.says), std::string::npos) << r->err;
    EXPECT_NE(r->err.find("  --cleanbank BANK DEST [CUTOFF] [STRENGTH]"), std::string::npos);
    EXPECT_EQ(r->err.find("字体"), std::string::npos) << "the editor started: " << r->err;
    EXPECT_TRUE(fs::is_empty(work.path())) << c.args[0];  // nothing loaded, nothing made
  }
}

TEST(CommandLine, HelpListsEveryTool) {
  auto r = RunProcess({test::TolvarineBinary().string(), "--help"}, {});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->exitCode, 0);
  for (const Option& opt : OptionTable()) {
    EXPECT_NE(r->out.find("  " + std::string(opt.name) + " "), std::string::npos) << opt.name;
    EXPECT_FALSE(opt.help.empty()) << opt.name;
  }
  EXPECT_NE(r->out.find("用法: tolvarine [工程.tvr | 曲谱.ust]"), std::string::npos) << r->out;
}

}  // namespace
}  // namespace tv::cli
