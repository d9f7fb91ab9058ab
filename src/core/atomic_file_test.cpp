#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/file_io.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFileTest, ReplacesTheFileAndLeavesNoTemporary) {
  test::TempDir dir;
  std::string path = dir / "a.json";
  ASSERT_TRUE(WriteFileAtomic(path, "old"));
  ASSERT_TRUE(WriteFileAtomic(path, "new text"));
  EXPECT_EQ(test::ReadFile(path), "new text");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  Result<std::string> read = ReadFileBytes(path, kBankTextFileLimit);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "new text");
}

TEST(AtomicFileTest, AFailedSaveKeepsThePreviousFile) {
  struct Case {
    const char* what;
    void (*breakFolder)(const fs::path& dir, const std::string& path);
    const char* reason;
  } cases[] = {
      {"read-only folder",
       [](const fs::path& dir, const std::string&) {
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
       },
       "permission denied"},
      {"temporary name taken by a folder",
       [](const fs::path&, const std::string& path) { fs::create_directory(path + ".tmp"); },
       "is a directory"},
      // A link planted under the temporary name is refused, not written through.
      {"temporary name taken by a link",
       [](const fs::path& dir, const std::string& path) {
         test::WriteFile(dir / "victim", "victim");
         fs::create_symlink(dir / "victim", path + ".tmp");
       },
       "too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    if (geteuid() == 0 && c.reason == std::string("permission denied"))
      continue;  // root writes anyway
    test::TempDir dir;
    std::string path = dir / "song.tvr";
    test::WriteFile(path, "previous");
    c.breakFolder(dir.path(), path);
    Status s = WriteFileAtomic(path, "replacement");
    fs::permissions(dir.path(), fs::perms::owner_all);
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error().text(), "open " + path + ".tmp: " + c.reason);
    EXPECT_EQ(test::ReadFile(path), "previous") << c.what;
    if (fs::exists(dir / "victim")) EXPECT_EQ(test::ReadFile(dir / "victim"), "victim");
  }
}

TEST(AtomicFileTest, KeepsPermissionsAndFollowsLinks) {
  test::TempDir dir;
  std::string target = dir / "real.json";
  test::WriteFile(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(target, dir / "link.json");
  ASSERT_TRUE(WriteFileAtomic(dir / "link.json", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(test::ReadFile(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  if (geteuid() == 0) return;  // root may write anything
  fs::permissions(target, fs::perms::owner_read);
  Status s = WriteFileAtomic(target, "replaced anyway?");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "open " + target + ": permission denied");
  EXPECT_EQ(test::ReadFile(target), "new");
}

TEST(AtomicFileTest, ReadErrorsNameTheOperationAndPath) {
  test::TempDir dir;
  Result<std::string> missing = ReadFileBytes(dir / "none.ust", kProjectFileLimit);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open " + (dir / "none.ust") + ": no such file or directory");
  Result<std::string> folder = ReadFileBytes(dir.path().string(), kProjectFileLimit);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "read " + dir.path().string() + ": is a directory");
}

}  // namespace
}  // namespace tv
