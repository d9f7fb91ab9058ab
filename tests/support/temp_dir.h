// Test helpers: a fresh temporary folder removed at the end of the test, and a scope that
// runs the test inside it (for code that works relative to the working folder).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Changes the working folder for the lifetime of the object (each ctest case is its own
// process, so this never leaks into another test).
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::filesystem::path& dir);
  ~ScopedChdir();

 private:
  std::filesystem::path previous_;
};

// Writes bytes to a file, creating its folder.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);
// Every regular file below dir (links not followed), by path relative to dir, with its bytes:
// compared before and after a run, it shows the run left the folder exactly as it was.
std::map<std::string, std::string> ReadTree(const std::filesystem::path& dir);
// Names of the temporary files an atomic write of target would leave beside it
// ("NAME.tmp…"): empty after every write that ended.
std::vector<std::string> TempFilesBeside(const std::filesystem::path& target);

// The repository root.
std::filesystem::path SourceDir();

}  // namespace tv::test
