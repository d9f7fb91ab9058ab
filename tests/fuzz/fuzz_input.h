// The loaders under fuzzing read paths: each input goes to a file in a private folder first.
// The folder is removed when the fuzzing process ends.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tv::fuzz {

inline const std::string& WorkDir() {
  // Never destroyed, so the exit handler that removes the folder can still read it.
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/tvfuzz.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    auto* d = new std::string(tmpl);
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(WorkDir(), ec);
    });
    return d;
  }();
  return *dir;
}

// Writes data to name inside WorkDir() and returns the path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = WorkDir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size > 0 && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  return path;
}

// Runs code that works relative to the working folder inside WorkDir(), then returns to the
// folder the fuzzer uses (its corpus paths are relative to it).
class InWorkDir {
 public:
  InWorkDir() : back_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (back_ < 0 || chdir(WorkDir().c_str()) != 0) abort();
  }
  ~InWorkDir() {
    if (fchdir(back_) != 0) abort();
    close(back_);
  }

 private:
  int back_;
};

}  // namespace tv::fuzz
