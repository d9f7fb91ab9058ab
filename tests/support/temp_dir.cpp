/*
 * Gives tests a scratch folder, a temporary change of working folder, and helpers that write, read
 * and list files. The two classes tie clean-up to scope: their constructors throw on failure,
 * while their destructors use error codes, so a failed clean-up does not end the process. Reading
 * a tree builds on the single-file reader.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tv::test {

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
  // the real name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tvtest.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Runs before the iterator advances, because advancing enters the folder just visited and that
    // needs its read and search bits.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// The old folder is saved before the change; if the change throws, the destructor does not run and
// the working folder is as before.
ScopedChdir::ScopedChdir(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> ReadTree(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    // is_regular_file() follows links, so a link to a file would pass without the second test.
    if (e.is_regular_file() && !e.is_symlink()) {
      files[e.path().lexically_relative(dir).string()] = ReadFile(e.path());
    }
  }
  return files;
}

std::filesystem::path SourceDir() { return TV_SOURCE_DIR; }

std::vector<std::string> TempFilesBeside(const std::filesystem::path& target) {
  std::vector<std::string> out;
  const std::string prefix = target.filename().string() + ".tmp";
  std::filesystem::path dir = target.parent_path();
  std::error_code ec;
  // A bare file name has an empty parent, which stands for the current folder. With the error
  // code, a folder that does not exist gives an empty list instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

}  // namespace tv::test
