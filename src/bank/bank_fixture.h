// Test fixtures: WAV files and small bank folders written to a temporary folder.
#pragma once

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio/wav.h"
#include "core/process.h"
#include "support/temp_dir.h"

namespace tv::test {

// A sine of hz at the given rate (0 hz: a rising ramp 0 → 0.5 over the file, for position
// checks).
inline void WriteTone(const std::filesystem::path& path, double hz, double seconds,
                      int rate = 44100) {
  size_t n = static_cast<size_t>(seconds * rate);
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = hz > 0 ? 0.5 * std::sin(2 * std::numbers::pi * hz * i / rate) : 0.5 * i / n;
  }
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(WriteWAVMono(path, x, rate));
}

// A bank folder holding oto (bytes as given) and a one-second tone for each file named.
inline void WriteBank(const std::filesystem::path& dir, const std::string& oto,
                      const std::vector<std::string>& files, double hz = 262) {
  WriteFile(dir / "oto.ini", oto);
  for (const std::string& f : files) WriteTone(dir / f, hz, 1.0);
}

// A recording of text spoken by espeak-ng with the given voice ("cmn" for Mandarin), written
// to path as WAV: voices this project did not make.
inline void WriteEspeak(const std::filesystem::path& path, const std::string& voice,
                        const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  auto run = RunProcess({"espeak-ng", "-v", voice, "-w", path.string(), text});
  ASSERT_TRUE(run && run->Succeeded()) << "espeak-ng is missing (scripts/setup installs it)";
}

}  // namespace tv::test
