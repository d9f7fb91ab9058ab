// ReadWAV reads from a path, so each input is written to a private temporary file first.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/wav.h"

namespace {

const std::string& scratchPath() {
  static const std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "tvfuzz.XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    static std::string made;
    made = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return dir + "/in.wav";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratchPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  auto wav = tv::ReadWAV(path);
  if (wav) {
    // Every decoded value is a normalised sample, and Stereo is two per frame or nothing.
    for (double s : wav->Mono) {
      if (!(s >= -1 && s <= 1)) std::abort();
    }
    if (!wav->Stereo.empty() && wav->Stereo.size() != 2 * wav->Mono.size()) std::abort();
  }
  return 0;
}
