#include "core/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  EXPECT_TRUE(test::TempFilesBeside(path).empty());
  Result<std::string> read = ReadFileBytes(path, kBankTextFileLimit);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "new text");
}

// A file given in parts (a header and a large body) is their concatenation, through the
// temporary file as a whole file is, and written in place into a pipe with a reader.
TEST(AtomicFileTest, PartsAreWrittenOneAfterAnother) {
  test::TempDir dir;
  const std::string path = dir / "song.wav";
  const std::string body(1 << 20, 'b');
  const std::string_view parts[] = {"head", "", body};
  ASSERT_TRUE(WriteFileAtomic(path, parts));
  EXPECT_EQ(test::ReadFile(path), "head" + body);
  EXPECT_TRUE(test::TempFilesBeside(path).empty());

  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  pid_t reader = ::fork();
  if (reader == 0) {
    // The reader exits 0 when every byte arrived.
    int fd = ::open(pipe.c_str(), O_RDONLY);
    char buf[4096];
    size_t got = 0;
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got += static_cast<size_t>(n);
    ::_exit(got == 4 + body.size() ? 0 : 1);
  }
  Status s;
  for (int tries = 0; tries < 500; ++tries) {  // until the reader has opened its end
    s = WriteFileAtomic(pipe, parts);
    if (s) break;
    ::usleep(10000);
  }
  EXPECT_TRUE(s) << s.error().text();
  if (!s) ::kill(reader, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(AtomicFileTest, AFailedSaveKeepsThePreviousFile) {
  test::TempDir dir;
  std::string path = dir / "song.tvr";
  test::WriteFile(path, "previous");
  if (geteuid() != 0) {  // root writes anyway
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    Status s = WriteFileAtomic(path, "replacement");
    fs::permissions(dir.path(), fs::perms::owner_all);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().text().starts_with("open " + path + ".tmp-")) << s.error().text();
    EXPECT_TRUE(s.error().text().ends_with(": permission denied")) << s.error().text();
  }
  // A pipe without a reader fails at once instead of waiting for one.
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  Status s = WriteFileAtomic(pipe, "data");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "open " + pipe + ": no such device or address");
  EXPECT_EQ(test::ReadFile(path), "previous");
  EXPECT_TRUE(test::TempFilesBeside(path).empty());
}

// The exit status of a child that writes payload to path `times` times: 0 when every write
// said it succeeded.
pid_t startWriter(const std::string& path, const std::string& payload, int times) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int failures = 0;
    for (int i = 0; i < times; ++i)
      failures += WriteFileAtomic(path, payload, 0644, FlushToDisk::No) ? 0 : 1;
    ::_exit(failures == 0 ? 0 : 1);
  }
  return pid;
}

// Two processes saving the same file at the same moment: each learns its own outcome (both
// succeed, as each rename replaces the file whole) and the file is one writer's data, never
// a mixture or a half.
TEST(AtomicFileTest, TwoProcessesWritingOneFileEachGetTheirOwnOutcome) {
  test::TempDir dir;
  const std::string path = dir / "shared.tvr";
  const std::string a(1 << 20, 'a'), b(1 << 19, 'b');
  pid_t first = startWriter(path, a, 100);
  pid_t second = startWriter(path, b, 100);
  for (pid_t pid : {first, second}) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a writer was told its save failed";
  }
  const std::string result = test::ReadFile(path);
  EXPECT_TRUE(result == a || result == b) << result.size() << " bytes";
  EXPECT_TRUE(test::TempFilesBeside(path).empty());
}

// What a killed writer left is removed by the next write of the same file; the temporary
// file of a writer still running (this process, or another that lives) is left alone.
TEST(AtomicFileTest, TheNextWriteRemovesLeftoversOfKilledWriters) {
  test::TempDir dir;
  const std::string path = dir / "song.tvr";
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string stale = path + ".tmp-" + std::to_string(gone) + "-killed00";
  const std::string live = path + ".tmp-" + std::to_string(::getppid()) + "-running0";
  const std::string own = path + ".tmp-" + std::to_string(::getpid()) + "-thread00";
  const std::string other = dir / "other.tvr.tmp-" + std::to_string(gone) + "-killed00";
  for (const std::string& f : {stale, live, own, other}) test::WriteFile(f, "half");
  ASSERT_TRUE(WriteFileAtomic(path, "whole"));
  EXPECT_EQ(test::ReadFile(path), "whole");
  EXPECT_FALSE(fs::exists(stale));
  for (const std::string& f : {live, own, other}) EXPECT_TRUE(fs::exists(f)) << f;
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
