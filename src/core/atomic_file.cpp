#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/file_io.h"

namespace tv {
namespace {

// 0 when every byte is written, else the errno of the failed write.
int writeAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

Status writeInPlace(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return SystemError("open", path, errno);
  const int err = writeAll(fd, data);
  ::close(fd);
  if (err != 0) return SystemError("write", path, err);
  return Ok();
}

}  // namespace

Status WriteFileAtomic(const std::string& given, std::string_view data, unsigned newFileMode,
                       FlushToDisk flush) {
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
      return writeInPlace(path, data);
    }
  }
  const std::string tmp = path + ".tmp";
  // A link planted under the temporary name is not written through.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return SystemError("open", tmp, errno);
  auto fail = [&](const char* op, int err) -> Status {
    ::close(fd);
    ::unlink(tmp.c_str());
    return SystemError(op, tmp, err);
  };
  if (int err = writeAll(fd, data); err != 0) return fail("write", err);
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
