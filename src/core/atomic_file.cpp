#include "core/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "core/file_io.h"

namespace tv {
namespace {

// 0 when every byte of every part is written, else the errno of the failed write.
int writeAll(int fd, std::span<const std::string_view> parts) {
  for (std::string_view data : parts) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += static_cast<size_t>(n);
    }
  }
  return 0;
}

Status writeInPlace(const std::string& path, std::span<const std::string_view> parts) {
  // Without a reader a FIFO would block the open for ever; it fails at once instead.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return SystemError("open", path, errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int err = writeAll(fd, parts);
  ::close(fd);
  if (err != 0) return SystemError("write", path, err);
  return Ok();
}

// Temporary files of path are named "NAME.tmp-PID-RANDOM" beside it: unique, so two writers
// of one file never share one, and carrying their writer's process id, so a later write can
// tell the leftovers of a killed writer from the file of one still at work.
std::string tempPrefix(const std::string& path) {
  return path + ".tmp-" + std::to_string(::getpid()) + "-";
}

std::string randomSuffix() {
  static std::atomic<uint64_t> counter{std::random_device{}()};
  uint64_t v = counter.fetch_add(0x9e3779b97f4a7c15ull) * 0xbf58476d1ce4e5b9ull;
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 8; ++i, v /= 36) out += kChars[v % 36];
  return out;
}

// Removes "NAME.tmp-PID-…" files of path whose process no longer runs.
void removeStaleTemps(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = name.substr(prefix.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (ec != std::errc() || end == rest.data() || *end != '-' || pid <= 0) continue;
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    ::unlink((slash == std::string::npos ? std::string(name) : dir + std::string(name)).c_str());
  }
  ::closedir(d);
}

// A new temporary file beside path, created exclusively (never an existing file or link).
Result<std::pair<int, std::string>> createTemp(const std::string& path, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    std::string tmp = tempPrefix(path) + randomSuffix();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return std::pair{fd, tmp};
    if (errno != EEXIST || attempt == 16) return SystemError("open", tmp, errno);
  }
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view data, unsigned newFileMode,
                       FlushToDisk flush) {
  return WriteFileAtomic(path, std::span(&data, 1), newFileMode, flush);
}

Status WriteFileAtomic(const std::string& given, std::span<const std::string_view> parts,
                       unsigned newFileMode, FlushToDisk flush) {
  // Writing in place would follow a link, so the replacement goes where the link points.
  std::string path = given;
  struct stat st;
  if (::lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(given.c_str(), resolved)) path = resolved;
  }
  // A file we may not write stays protected, as it would be without the temporary file; a
  // replacement keeps the permissions of the file it replaces.
  bool replacing = false;
  mode_t mode = newFileMode;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      if (::access(path.c_str(), W_OK) != 0) return SystemError("open", path, errno);
      mode = st.st_mode & 07777;
      replacing = true;
    } else if (!S_ISDIR(st.st_mode)) {
      // Renaming over /dev/null or a pipe would put a plain file in its place.
      return writeInPlace(path, parts);
    }
  }
  removeStaleTemps(path);
  auto created = createTemp(path, mode);
  if (!created) return created.error();
  const int fd = created->first;
  const std::string tmp = created->second;
  auto fail = [&](const char* op, int err) -> Status {
    ::close(fd);
    ::unlink(tmp.c_str());
    return SystemError(op, tmp, err);
  };
  if (int err = writeAll(fd, parts); err != 0) return fail("write", err);
  // The umask applied when creating must not narrow the permissions being kept.
  if (replacing && ::fchmod(fd, mode) != 0) return fail("chmod", errno);
  if (flush == FlushToDisk::Yes && ::fsync(fd) != 0) return fail("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return SystemError("close", tmp, err);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return SystemError("rename", path, err);
  }
  return Ok();
}

}  // namespace tv
