// --checkbank through the real program: the report, the exit status and --fix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "bank/bank_fixture.h"
#include "diffsinger/test_bank.h"
#include "support/run_binary.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

TEST(CheckBankTool, UtauReportExitStatusAndFix) {
  test::TempDir tmp;
  const fs::path bank = tmp.path() / "bank";
  // The second entry starts 5000 ms into its recording, past the end, and is the one error. The
  // bank covers only あ and い, which leaves 44 of the 46 basic kana for the one warning.
  test::WriteBank(bank, "a.wav=あ,0,0,0,0,0\nb.wav=い,5000,0,0,0,0\n", {"a.wav", "b.wav"});
  const std::string before = test::ReadFile(bank / "oto.ini");

  auto broken = test::RunTolvarine({"--checkbank", "bank"}, tmp.path());
  EXPECT_EQ(broken.exitCode, 1) << broken.err;
  std::vector<std::string> log = broken.LogMessages();
  EXPECT_THAT(log, Contains(HasSubstr("[错误] oto.ini 第 2 行: 别名 い 的偏移 5000 ms 超出录音")));
  EXPECT_THAT(log, Contains(HasSubstr("[警告] 唱不出 44 个基本假名")));
  EXPECT_THAT(log, Contains(HasSubstr("[信息] oto.ini: 编码 UTF-8")));
  // The encoding note is information and enters neither count. Having any error makes this closing
  // line a fatal one, hence the exit status 1.
  EXPECT_EQ(log.back(), "结论: 1 个错误，1 个警告");

  auto fixed = test::RunTolvarine({"--checkbank", "bank", "--fix"}, tmp.path());
  EXPECT_EQ(fixed.exitCode, 1);  // the report is of the bank as it is
  EXPECT_THAT(fixed.LogMessages(), Contains("已写出修正: bank/oto.ini.fixed（原文件未改动）"));
  EXPECT_EQ(test::ReadFile(bank / "oto.ini"), before);
  // Puts the corrected copy in place of the original, as a user would by hand. The offset error is
  // then gone, but the missing kana remain as a warning, which does not affect the exit status.
  fs::rename(bank / "oto.ini.fixed", bank / "oto.ini");
  auto sound = test::RunTolvarine({"--checkbank", "bank"}, tmp.path());
  EXPECT_EQ(sound.exitCode, 0) << sound.err;
  EXPECT_EQ(sound.LogMessages().back(), "结论: 没有错误，1 个警告");

  auto none = test::RunTolvarine({"--checkbank", "nowhere"}, tmp.path());
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.LogMessages().back(), "检查失败: 这个目录里没有 oto.ini：nowhere");
}

// The same bank is checked twice, first intact and then with its acoustic model exchanged, so the
// exchange alone accounts for the error.
TEST(CheckBankTool, DiffSingerModelInputsByName) {
  test::DSBankFixture bank;
  auto sound = test::RunTolvarine({"--checkbank", "bank"}, bank.root());
  EXPECT_EQ(sound.exitCode, 0) << sound.err;
  EXPECT_THAT(sound.LogMessages(), Contains(HasSubstr("声库检查: DiffSinger 声库 bank")));

  // The bank already has an acoustic.onnx, and without overwrite_existing the copy would fail.
  fs::copy_file(bank.file("variants/acoustic_speaker.onnx"), bank.file("bank/acoustic.onnx"),
                fs::copy_options::overwrite_existing);
  auto broken = test::RunTolvarine({"--checkbank", "bank"}, bank.root());
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_THAT(broken.LogMessages(),
              Contains("  [错误] acoustic 模型需要输入 spk_embed（float32），流水线不提供"));
}

}  // namespace
}  // namespace tv
