/*
 * Reads a whole regular file into memory under a size limit. The checks run on the open
 * descriptor, so they describe the very file that is read, and each return after a successful open
 * closes it first.
 */
#include "songio/song_bytes.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"

namespace tv {

Result<std::string> ReadSongBytes(const std::string& path, size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; we refuse it right after.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return SystemError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so it is saved for the message.
    int err = errno;
    ::close(fd);
    return SystemError("stat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error(path + " 不是普通文件");
  }
  auto tooLarge = [&] { return Error(fmt::format("{} 太大（超过 {} MB）", path, maxBytes >> 20)); };
  // Must come before reserve, which asks for as much memory as the file claims to hold.
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return tooLarge();
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return SystemError("read", path, err);
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > maxBytes) {  // the file grew while we read
      ::close(fd);
      return tooLarge();
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace tv
