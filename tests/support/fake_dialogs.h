// Stand-ins for the dialog programs zenity and kdialog, for tests of the file and folder
// pickers (a person clicking is what this machine lacks).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tv::test {

// Puts a folder of fake dialog programs first (and alone) on the PATH for its lifetime. Each
// program records its arguments, one per line, and answers with a fixed choice or a cancel.
class FakeDialogs {
 public:
  FakeDialogs() { setenv("PATH", dir_.path().c_str(), 1); }
  ~FakeDialogs() { setenv("PATH", oldPath_.c_str(), 1); }
  void install(const std::string& program, const std::string& answer, int status) {
    std::string path = dir_ / program;
    WriteFile(path,
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
              "printf '%s\\n' '" +
                  answer + "'\nexit " + std::to_string(status) + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::string args(const std::string& program) const {
    return ReadFile(dir_ / (program + ".args"));
  }
  bool ran(const std::string& program) const {
    return std::filesystem::exists(dir_ / (program + ".args"));
  }

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::string oldPath_ = getenv("PATH") ? getenv("PATH") : "";
  TempDir dir_;
};

}  // namespace tv::test
