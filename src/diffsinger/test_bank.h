// Test helper: a private copy of the generated DiffSinger test bank (bank/ plus the model
// folder with its vocoders) in a temporary working folder, with the runtime library named
// by TOLVARINE_ORT, so a test may change any file of it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tv::test {

class DSBankFixture {
 public:
  DSBankFixture() : cd_(dir_.path()) {
    namespace fs = std::filesystem;
    const fs::path generated = TV_BINARY_DIR "/test-models/diffsinger_bank";
    fs::copy(generated, dir_.path(), fs::copy_options::recursive);
    const std::string runtime = (SourceDir() / "runtime" / "libonnxruntime.so").string();
    setenv("TOLVARINE_ORT", runtime.c_str(), 1);
    for (const char* name :
         {"TOLVARINE_DSDUR", "TOLVARINE_DSPITCH", "TOLVARINE_DSVAR", "TOLVARINE_FLATF0"}) {
      unsetenv(name);
    }
  }
  const std::filesystem::path& root() const { return dir_.path(); }
  // The bank folder, relative to the working folder.
  std::string bank() const { return "bank"; }
  std::filesystem::path file(const std::string& relative) const { return dir_.path() / relative; }

 private:
  TempDir dir_;
  ScopedChdir cd_;
};

}  // namespace tv::test
