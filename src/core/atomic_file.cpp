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

Status WriteFileAtomic(const std::string& given, std::string_view data) {
  // Writing in place would follow a link, so the replacement goes where the link points.
  std::string path = given;
  struct stat st;
  if (::lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(given.c_str(), resolved)) path = resolved;
  }
  // A file we may not write stays protected, as it would be without the temporary file; a
  // replacement keeps the permissions of the file it replaces.
  mode_t mode = 0644;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::access(path.c_str(), W_OK) != 0) return SystemError("open", path, errno);
    mode = st.st_mode & 07777;
  }
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return SystemError("open", tmp, errno);
  auto fail = [&](const char* op, int err) -> Status {
    ::close(fd);
    ::unlink(tmp.c_str());
    return SystemError(op, tmp, err);
  };
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (mode != 0644 && ::fchmod(fd, mode) != 0) return fail("chmod", errno);
  if (::fsync(fd) != 0) return fail("sync", errno);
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
