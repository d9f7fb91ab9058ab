// character.txt / character.yaml of any bytes: the key/value scans read from a path, so each
// input is written to a private temporary file first. Keys and values come back non-empty.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bank/art.h"

namespace {

const std::string& scratchPath() {
  static const std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "tvfuzz.XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    return dir + "/character.txt";
  }();
  return path;
}

void check(const std::map<std::string, std::string>& kv) {
  for (const auto& [key, value] : kv) {
    if (key.empty() || value.empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratchPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  check(tv::parseCharacterTxt(path));
  check(tv::parseCharacterYaml(path));
  tv::decodeTextBestEffort(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
