// Automatic oto.ini for a folder of single-syllable recordings: an energy envelope finds
// where the voice starts and ends, and fixed per-consonant durations give the consonant,
// preutterance and overlap. The file is written in Shift-JIS with CRLF line ends.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "banktools/file_batch.h"
#include "core/error.h"

namespace tv {

// One line to write; times in milliseconds, the cutoff negative (amount cut from the end).
struct OtoLine {
  std::string File;
  std::string Alias;
  double Off = 0;
  double Cons = 0;
  double Cut = 0;
  double Pre = 0;
  double Ov = 0;
};

// Writes bankDir/oto.ini (the batch's written: lines written; its failures: WAVs that could
// not be read). An oto.ini it replaces is kept as oto.ini.bak; when no WAV gives a line,
// nothing is written and the result is an error.
Result<FileBatch> AutoOto(const std::string& bankDir, bool verbose);

// The aliases a file name yields: [kana] or [kana, romaji] for "か_ka.wav".
std::vector<std::string> otoAliasesFromFile(std::string_view name);
// 1 to 4 lower-case ASCII letters, and not "long".
bool isRealRomaji(std::string_view s);
// The romaji consonant head of an alias ("sh", "ky", "N", "k", …).
std::string otoPhonemeHead(std::string_view alias);
// Consonant length in ms by the first hiragana of a syllable; 0 when not listed.
double otoConsonantForKana(char32_t r);
// Consonant length in ms by romaji head; 0 when not listed.
double otoConsonantMs(std::string_view head);
// Sample indices where the voice starts and ends.
std::pair<std::size_t, std::size_t> detectOnsetEnd(std::span<const double> x, int sr);
// UTF-8 to Shift-JIS; an error when a character has no Shift-JIS form.
Result<std::string> encodeShiftJIS(std::string_view s);

}  // namespace tv
