/*
 * Makes one private folder on the first call, returns that same path to later callers under a
 * mutex, and deletes the whole tree at normal process exit.
 */
#include "render/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/file_io.h"

namespace tv {

namespace {

std::mutex tempDirMu;
std::string tempDir;

void removeTempDir() {
  std::error_code ec;
  std::lock_guard lock(tempDirMu);
  if (!tempDir.empty()) std::filesystem::remove_all(tempDir, ec);
}

}  // namespace

Result<std::string> ProcessTempDir() {
  std::lock_guard lock(tempDirMu);
  if (!tempDir.empty()) return tempDir;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "tolvarine-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return SystemError("mkdtemp", pattern, errno);
  // Stored only once mkdtemp has succeeded, so after a failure the path stays empty and the next
  // call tries again.
  tempDir = pattern;
  std::atexit(removeTempDir);
  return tempDir;
}

}  // namespace tv
