#include "core/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Every kind of path a hostile bank can put where a text file is expected ends in an error
// naming the file, at once and without reading more than the limit.
TEST(FileIoTest, ReadsOnlyRegularFilesWithinTheLimit) {
  test::TempDir dir;
  test::WriteFile(dir / "ok.txt", "0123456789");
  test::WriteFile(dir / "big.txt", std::string(2 * kMiB + 1, 'x'));
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "ok.txt", dir / "link.txt");
  struct Case {
    std::string name;
    uint64_t limit;
    std::string want;  // the bytes, or the error text after "PATH: "
    bool ok;
  } cases[] = {
      {"ok.txt", 10, "0123456789", true},
      {"link.txt", 64, "0123456789", true},
      {"ok.txt", 9, "larger than 9 bytes", false},
      {"big.txt", 2 * kMiB, "larger than 2 MiB", false},
      {"pipe", kMiB, "not a regular file", false},
      {"zero", kMiB, "not a regular file", false},
      {".", kMiB, "is a directory", false},
      {"none", kMiB, "no such file or directory", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    Result<std::string> read = ReadFileBytes(path, c.limit);
    Status check = CheckRegularFile(path);
    ASSERT_EQ(read.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*read, c.want);
      EXPECT_TRUE(check) << c.name;
      continue;
    }
    const std::string op = c.name == "none" ? "open " : "read ";
    EXPECT_EQ(read.error().text(), op + path + ": " + c.want) << c.name;
    if (c.want.starts_with("larger")) {
      EXPECT_TRUE(check) << c.name;
    } else {
      ASSERT_FALSE(check) << c.name;
      EXPECT_EQ(check.error().text(), read.error().text());
    }
  }
}

}  // namespace
}  // namespace tv
