#include "banktools/makebank.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "audio/wav.h"
#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/log.h"
#include "render/formant.h"

namespace tv {

namespace fs = std::filesystem;

const std::array<std::string_view, 45> bankSyllables = {
    "a",  "i",   "u",   "e",  "o",  "ka", "ki", "ku", "ke", "ko", "sa", "shi", "su", "se", "so",
    "ta", "chi", "tsu", "te", "to", "na", "ni", "nu", "ne", "no", "ha", "hi",  "fu", "he", "ho",
    "ma", "mi",  "mu",  "me", "mo", "ya", "yu", "yo", "ra", "ri", "ru", "re",  "ro", "wa", "n",
};

namespace {

constexpr int kFadeOut_samples = 1323;  // 30 ms

// The oto.ini the test bank gets: one line per syllable, its WAV from start to 30 ms before
// the end.
std::string testBankOto() {
  std::string oto;
  for (std::string_view syllable : bankSyllables) {
    oto += fmt::format("{}.wav={},0,0,-30,0,0\n", syllable, syllable);
  }
  return oto;
}

// Another bank in dir would lose its recordings, oto.ini and character.txt; a test bank made
// here before is simply made again.
bool holdsOtherBank(const std::string& dir, const std::string& oto) {
  for (const char* name : {"oto.ini", "OTO.INI"}) {
    const std::string path = (fs::path(dir) / name).string();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) continue;
    auto held = ReadFileBytes(path, kBankTextFileLimit);
    if (!held || *held != oto) return true;
  }
  return false;
}

}  // namespace

Status MakeTestBank(const std::string& dir) {
  const std::string oto = testBankOto();
  if (holdsOtherBank(dir, oto)) return Error("目录里已有别的声库，不覆盖: " + dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error(fmt::format("创建目录 {} 失败: {}", dir, ec.message()));
  if (Status st = WriteFileAtomic((fs::path(dir) / "character.txt").string(),
                                  "name=汐鐘测试声库\nimage=\nauthor=汐鐘\nvoice=Tolvarine\n");
      !st) {
    return st;
  }
  for (std::string_view syllable : bankSyllables) {
    std::vector<double> samples = SynthSyllable(syllable, 60, 0.55, "female");
    // A short linear fade so every recording ends at exactly zero.
    const size_t n = samples.size();
    const size_t fade = std::min<size_t>(kFadeOut_samples, n);
    for (size_t j = 0; j < fade; ++j) {
      samples[n - 1 - j] *= fade > 1 ? static_cast<double>(j) / static_cast<double>(fade - 1) : 0;
    }
    const std::string file = std::string(syllable) + ".wav";
    if (Status st = WriteWAVFloat(fs::path(dir) / file, samples, 44100); !st) return st;
  }
  if (Status st = WriteFileAtomic((fs::path(dir) / "oto.ini").string(), oto); !st) return st;
  Log("已生成测试声库: {}（{} 个音节）", dir, bankSyllables.size());
  return Ok();
}

}  // namespace tv
