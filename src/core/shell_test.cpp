/*
 * Tests the dialogs, the file browser call and the path helpers against fake programs, so that no
 * real window opens. A fake is installed with the text it prints and its exit code; after the call
 * under test, the arguments it received are compared, one per line. Tests with relative paths
 * first change into a temporary folder.
 */
#include "core/shell.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/fake_dialogs.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

using test::FakeDialogs;

TEST(ShellTest, PickFileUsesZenityWithTheFilter) {
  FakeDialogs fake;
  // The outer spaces check that runDialog trims the output; the space inside the name has to
  // survive.
  fake.install("zenity", "  /home/u/song one.wav ", 0);
  // This fake would succeed too, so falling through to it would show up as "/wrong".
  fake.install("kdialog", "/wrong", 0);
  EXPECT_EQ(pickFile("选择音频", "音频文件|*.wav;*.flac|所有文件|*.*"), "/home/u/song one.wav");
  EXPECT_EQ(fake.args("zenity"),
            "--file-selection\n--title=选择音频\n--file-filter=音频文件 | *.wav *.flac\n"
            "--file-filter=所有文件 | *.*\n");
  EXPECT_FALSE(fake.ran("kdialog"));
}

TEST(ShellTest, PickFolderStartsAtAnAbsolutePathWithQuotesIntact) {
  test::TempDir work;
  test::ScopedChdir cd(work.path());
  FakeDialogs fake;
  fake.install("zenity", "/chosen", 0);
  EXPECT_EQ(pickFolder("选择文件夹", "it's here"), "/chosen");
  // Read back after the change of folder, because getcwd reports the path with symbolic links
  // resolved.
  std::string cwd = fs::current_path().string();
  EXPECT_EQ(fake.args("zenity"), "--file-selection\n--directory\n--title=选择文件夹\n--filename=" +
                                     cwd + "/it's here/\n");
}

TEST(ShellTest, CancelAndMissingProgramsGiveEmpty) {
  {
    FakeDialogs fake;
    // A program that starts and exits with 1 must end the search, even with a working kdialog next
    // in line.
    fake.install("zenity", "", 1);  // cancelled
    fake.install("kdialog", "/never", 0);
    EXPECT_EQ(pickFile("t", "所有文件|*.*"), "");
    EXPECT_FALSE(fake.ran("kdialog"));
  }
  {
    FakeDialogs fake;  // only kdialog installed
    fake.install("kdialog", "/from/kdialog", 0);
    EXPECT_EQ(pickFolder("标题", "/start"), "/from/kdialog");
    EXPECT_EQ(fake.args("kdialog"), "--title\n标题\n--getexistingdirectory\n/start/\n");
    EXPECT_EQ(pickFile("t", "音频文件|*.wav"), "/from/kdialog");
    EXPECT_NE(fake.args("kdialog").find("*.wav|音频文件"), std::string::npos);
  }
  {
    FakeDialogs fake;  // neither
    EXPECT_FALSE(HaveDialogProgram());
    fake.install("kdialog", "/x", 0);
    EXPECT_TRUE(HaveDialogProgram());
    // With the last fake gone, both pickers run out of candidates and reach the empty result at
    // the end of runDialog.
    fs::remove(fake.path() / "kdialog");
    EXPECT_EQ(pickFile("t", ""), "");
    EXPECT_EQ(pickFolder("t", ""), "");
  }
}

TEST(ShellTest, PathHelpers) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  test::WriteFile("f.txt", "x");
  fs::create_directory("sub");
  EXPECT_TRUE(fileExists("f.txt"));
  EXPECT_FALSE(fileExists("sub"));
  EXPECT_FALSE(fileExists("none"));

  AbsPath abs = filepathAbs("/already/abs");
  EXPECT_TRUE(abs.status);
  EXPECT_EQ(abs.path, "/already/abs");
  abs = filepathAbs("rel/x");
  EXPECT_TRUE(abs.status);
  EXPECT_EQ(abs.path, fs::current_path().string() + "/rel/x");
}

TEST(ShellTest, OpenInExplorerCreatesTheFolderAndStartsTheBrowser) {
  test::TempDir work;
  test::ScopedChdir cd(work.path());
  FakeDialogs fake;
  fake.install("xdg-open", "", 0);
  openInExplorer("exports/new");
  EXPECT_TRUE(fs::is_directory("exports/new"));
  std::string want = fs::current_path().string() + "/exports/new\n";
  // openInExplorer does not wait for the child, so this polls up to 200 times at 10 ms, about two
  // seconds, before the check below decides.
  for (int i = 0; i < 200 && fake.args("xdg-open") != want; ++i) usleep(10000);
  EXPECT_EQ(fake.args("xdg-open"), want);
}

}  // namespace
}  // namespace tv
