/*
 * Runs bank installation, folder copying and removal against real files in a temporary folder.
 * Tests that use relative paths first make that folder the working folder, so the "voicebanks"
 * folder they look in lies inside it. Small banks are written there, the call is made, and then
 * the returned name or exact error text and the state on disk are compared.
 */
#include "bank/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bank/bank_fixture.h"
#include "bank/library.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::ScopedChdir;
using test::TempDir;
using test::WriteBank;
using test::WriteFile;

// One entry in 18 bytes, enough for IsBankDir, which wants an oto.ini of at least 16.
const std::string kOto = "a.wav=a,0,0,0,0,0\n";

TEST(InstallTest, InstallsByLinkAndRefusesDuplicates) {
  TempDir tmp;
  ScopedChdir cd(tmp.path());
  WriteBank(tmp.path() / "src" / "teto", kOto, {"a.wav"});
  // The spaces around the path check that it is trimmed before use.
  auto names = InstallVoicebank("  " + (tmp.path() / "src" / "teto").string() + " ");
  ASSERT_TRUE(names) << names.error().text();
  EXPECT_EQ(*names, std::vector<std::string>{"teto"});
  EXPECT_TRUE(isJunction("voicebanks/teto"));
  EXPECT_TRUE(fs::exists("voicebanks/teto/a.wav"));

  auto again = InstallVoicebank((tmp.path() / "src" / "teto").string());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "已存在同名声库: teto");

  // Removing the linked bank removes only the link.
  ASSERT_TRUE(RemoveVoicebank("voicebanks/teto"));
  // symlink_status looks at the link itself, so a link left behind with a missing target would
  // fail here too.
  EXPECT_FALSE(fs::exists(fs::symlink_status("voicebanks/teto")));
  EXPECT_TRUE(fs::exists(tmp.path() / "src" / "teto" / "a.wav"));
}

TEST(InstallTest, PicksTheLargestBankOfAFolderUnderTheFolderName) {
  TempDir tmp;
  ScopedChdir cd(tmp.path());
  WriteBank(tmp.path() / "pack" / "small", kOto, {});
  // Two entries against one make this the larger bank; neither needs tones, since only oto.ini
  // lines are counted.
  WriteBank(tmp.path() / "pack" / "large", kOto + "b.wav=b,0,0,0\n", {});
  auto names = InstallVoicebank((tmp.path() / "pack").string());
  ASSERT_TRUE(names) << names.error().text();
  EXPECT_EQ(*names, std::vector<std::string>{"pack"});
  EXPECT_EQ(fs::read_symlink("voicebanks/pack"), tmp.path() / "pack" / "large");
}

TEST(InstallTest, InstallErrors) {
  TempDir tmp;
  ScopedChdir cd(tmp.path());
  WriteFile(tmp.path() / "file.txt", "x");
  fs::create_directories(tmp.path() / "empty" / "sub");
  // Relative sources are made absolute against the working folder, which is why the messages show
  // full paths.
  struct Case {
    std::string src, want;
  } cases[] = {
      {"  ", "路径为空"},
      {"missing", "不是一个文件夹: " + (tmp.path() / "missing").string()},
      {"file.txt", "不是一个文件夹: " + (tmp.path() / "file.txt").string()},
      {"empty", "这里没有找到声库（需要 oto.ini 或 dsconfig.yaml）"},
  };
  for (const Case& c : cases) {
    auto r = InstallVoicebank(c.src);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().text(), c.want);
  }
}

TEST(InstallTest, CopiesWhenNoLinkCanBeMade) {
  // copyDir is called directly, because installing would make a link wherever the file system
  // allows one.
  TempDir tmp;
  WriteBank(tmp.path() / "src", kOto, {"a.wav"});
  WriteFile(tmp.path() / "src" / "sub" / "b.txt", "bee");
  ASSERT_EQ(mkfifo((tmp.path() / "src" / "pipe").c_str(), 0600), 0);  // skipped, not read
  ASSERT_TRUE(copyDir((tmp.path() / "src").string(), (tmp.path() / "dst").string()));
  EXPECT_EQ(test::ReadFile(tmp.path() / "dst" / "sub" / "b.txt"), "bee");
  EXPECT_EQ(test::ReadFile(tmp.path() / "dst" / "oto.ini"), kOto);
  auto perms = fs::status(tmp.path() / "dst" / "oto.ini").permissions();
  EXPECT_EQ(perms & fs::perms::all, fs::perms(0644));
  EXPECT_FALSE(isJunction((tmp.path() / "dst").string()));
  EXPECT_FALSE(fs::exists(tmp.path() / "dst" / "pipe"));
}

TEST(InstallTest, RemoveStaysInsideTheBankFolder) {
  TempDir tmp;
  ScopedChdir cd(tmp.path());
  WriteBank("voicebanks/teto", kOto, {});
  WriteBank("voicebanks/group/miku", kOto, {});
  WriteBank("outside/keep", kOto, {});
  fs::create_directory_symlink(tmp.path() / "outside", "voicebanks/link");
  const std::string abs = tmp.path().string();
  // Each path resolves to somewhere outside the bank folder or to the folder itself; shown is the
  // resolved path in the message. "voicebanksX" shares the leading text but is refused because the
  // check compares with a trailing slash.
  struct Case {
    std::string dir, shown;
  } cases[] = {
      {"outside/keep", abs + "/outside/keep"},
      {"voicebanks", abs + "/voicebanks"},
      {"voicebanks/", abs + "/voicebanks"},
      {"voicebanks/.", abs + "/voicebanks"},
      {"voicebanks/../outside/keep", abs + "/outside/keep"},
      {"voicebanks/teto/../../outside/keep", abs + "/outside/keep"},
      {"voicebanks/link/keep", abs + "/outside/keep"},  // through a linked parent
      {"voicebanksX", abs + "/voicebanksX"},
  };
  for (const Case& c : cases) {
    Status s = RemoveVoicebank(c.dir);
    ASSERT_FALSE(s) << c.dir;
    EXPECT_EQ(s.error().text(), "拒绝删除声库目录之外的路径: " + c.shown);
  }
  EXPECT_TRUE(fs::exists("outside/keep/oto.ini"));
  EXPECT_TRUE(fs::exists("voicebanks/teto/oto.ini"));

  ASSERT_TRUE(RemoveVoicebank("voicebanks/group/miku"));
  EXPECT_FALSE(fs::exists("voicebanks/group/miku"));
  ASSERT_TRUE(RemoveVoicebank(abs + "/voicebanks/teto/"));
  EXPECT_FALSE(fs::exists("voicebanks/teto"));
  // Here the link is the last element, which is not resolved, unlike voicebanks/link/keep above,
  // where it was the parent.
  ASSERT_TRUE(RemoveVoicebank("voicebanks/link"));  // the link only
  EXPECT_TRUE(fs::exists("outside/keep/oto.ini"));
}

}  // namespace
}  // namespace tv
