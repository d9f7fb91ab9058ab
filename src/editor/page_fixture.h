// Test fixtures for the pages and jobs: a private working folder, small UTAU banks and BMP
// pictures written into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bank/bank_fixture.h"
#include "core/settings.h"
#include "support/temp_dir.h"

namespace tv::editor::test {

// A working folder of its own with the default settings, for code that writes settings.json,
// projects/ or exports/ next to where it runs.
class WorkDir {
 public:
  WorkDir() : cd_(dir_.path()) { AppSettings() = DefaultSettings(); }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

 private:
  ::tv::test::TempDir dir_;
  ::tv::test::ScopedChdir cd_;
};

// A one-syllable UTAU bank in dir.
inline void writeBank(const std::filesystem::path& dir) {
  ::tv::test::WriteBank(dir, "a.wav=a,10,100,-200,50,20\n", {"a.wav"});
}

// An uncompressed 24-bit BMP of one colour.
inline void writeBmp(const std::filesystem::path& path, int w, int h) {
  int row = (w * 3 + 3) / 4 * 4;
  uint32_t size = 54 + static_cast<uint32_t>(row * h);
  std::string b(size, '\0');
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  b[0] = 'B', b[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(w), 4);
  put(22, static_cast<uint32_t>(h), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) put(54 + static_cast<size_t>(y * row + x * 3), 0x3060c0, 3);
  }
  ::tv::test::WriteFile(path, b);
}

}  // namespace tv::editor::test
