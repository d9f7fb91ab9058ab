/*
 * Words system errors, normalises paths as text, creates directory trees and reads whole files
 * under a size limit. CheckRegularFile and ReadFileBytes both go through openRegular, which opens
 * first and then inspects the descriptor, so type and size belong to the file actually opened. On
 * success the caller owns that descriptor and must close it on every way out; on failure
 * openRegular leaves nothing open.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tv {

Error SystemError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += reason;
  return Error(text);
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  // Takes one part between slashes per pass; empty parts from doubled or trailing slashes are
  // skipped, so "a//b/../c/" becomes "a/c".
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the part before it unless that is itself a kept "..": "a/../../b" becomes
      // "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing above the root
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return name.empty() ? "" : CleanPath(name);
  if (name.empty()) return CleanPath(dir);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return CleanPath(joined);
}

Status MakeDirs(std::string_view dir) {
  std::string path = CleanPath(dir);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return SystemError("mkdir", path, ENOTDIR);
  }
  // CleanPath has removed any trailing slash, so the text before the last one is the parent. The
  // recursion ends at a directory that exists, at the root, or at a relative name without a slash.
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (Status s = MakeDirs(path.substr(0, slash)); !s) return s;
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    // Another process may have created the directory since the first stat, which counts as
    // success.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
    return SystemError("mkdir", path, err);
  }
  return Ok();
}

namespace {

std::string limitText(uint64_t bytes) {
  // Only whole multiples are shown in MiB: 2097152 gives "2 MiB", 2097153 gives "2097153 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Opens path for reading without blocking on a FIFO and returns the descriptor of a regular
// file, its size in *size.
Result<int> openRegular(const std::string& path, uint64_t* size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return SystemError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so it is saved first.
    int err = errno;
    ::close(fd);
    return SystemError("stat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return SystemError("read", path, EISDIR);
    return Error("read " + path + ": not a regular file");
  }
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace

Status CheckRegularFile(const std::string& path) {
  auto fd = openRegular(path, nullptr);
  if (!fd) return fd.error();
  ::close(*fd);
  return Ok();
}

Result<std::string> ReadFileBytes(const std::string& path, uint64_t maxBytes) {
  uint64_t size = 0;
  auto opened = openRegular(path, &size);
  if (!opened) return opened.error();
  const int fd = *opened;
  auto tooLarge = [&] {
    ::close(fd);
    return Error("read " + path + ": larger than " + limitText(maxBytes));
  };
  if (size > maxBytes) return tooLarge();
  std::string data;
  data.reserve(static_cast<size_t>(size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return SystemError("read", path, err);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (data.size() + static_cast<size_t>(n) > maxBytes) return tooLarge();
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace tv
