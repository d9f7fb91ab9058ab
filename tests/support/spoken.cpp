/*
 * Has espeak-ng speak the Japanese vowels into a WAV file, then turns that file into samples at
 * the rate a test asks for, with the quiet ends cut off. The file is made on the first request and
 * shared by later ones, while reading, resampling and trimming are done again on each call.
 */
#include "support/spoken.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/wav.h"
#include "core/process.h"
#include "support/temp_dir.h"

namespace tv::test {

std::filesystem::path SpokenVowelsWav() {
  // Removed when the process ends.
  static const auto dir = std::make_unique<TempDir>();
  // A static initialiser runs once, so a failed run leaves an empty path that later calls also
  // get, with no second try.
  static const std::filesystem::path made = [] {
    std::filesystem::path path = dir->path() / "aiueo.wav";
    // A narrow pitch range: the vowels are held near one pitch, as sung.
    auto run = RunProcess(
        {"espeak-ng", "-m", "-v", "ja", "-s", "80", "-w", path.string(),
         "<speak><prosody range=\"x-low\">あー、いー、うー、えー、おー</prosody></speak>"});
    return run && run->Succeeded() ? path : std::filesystem::path();
  }();
  return made;
}

std::vector<double> SpokenVowels(int sampleRate) {
  const std::filesystem::path path = SpokenVowelsWav();
  if (path.empty()) return {};
  auto wav = ReadWAV(path);
  if (!wav) return {};
  std::vector<double> y = ResampleTo(wav->Mono, wav->SampleRate, sampleRate);
  const size_t frame = static_cast<size_t>(sampleRate / 100);
  std::vector<double> level;
  for (size_t at = 0; at + frame <= y.size(); at += frame) {
    double sum = 0;
    for (size_t i = at; i < at + frame; ++i) sum += y[i] * y[i];
    level.push_back(std::sqrt(sum / static_cast<double>(frame)));
  }
  if (level.empty()) return {};
  const double loud = 0.05 * *std::max_element(level.begin(), level.end());
  auto first = std::find_if(level.begin(), level.end(), [&](double v) { return v > loud; });
  auto last = std::find_if(level.rbegin(), level.rend(), [&](double v) { return v > loud; });
  const size_t from = static_cast<size_t>(first - level.begin()) * frame;
  // The reverse iterator counts quiet frames from the end: with 10 frames and the last loud one at
  // index 7, it is 2, so the cut falls at 8 * frame, just past that frame.
  const size_t to = (level.size() - static_cast<size_t>(last - level.rbegin())) * frame;
  return std::vector<double>(y.begin() + static_cast<long>(from),
                             y.begin() + static_cast<long>(to));
}

}  // namespace tv::test
