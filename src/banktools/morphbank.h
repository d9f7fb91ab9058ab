// Bank morphing: for every kana syllable two banks both record, the vocoder's morph mode
// blends the source recording with the donor's by alpha, and the results form a new bank
// folder (its oto.ini is written afterwards by the automatic oto generation).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "bank/voicebank.h"
#include "core/error.h"
#include "core/work_progress.h"

namespace tv {

// Returns the number of morphed files written. Each syllable pair is counted on *progress
// when given.
Result<int> MorphBank(const std::string& srcDir, const std::string& donorDir,
                      const std::string& outDir, double alpha, bool verbose,
                      WorkProgress* progress = nullptr);

// One morph run: the external tool when one was found, else the built-in engine.
Status runWorldMorph(const std::string& pathA, const std::string& pathB,
                     const std::string& outPath, double alpha);

// Entries whose key is not empty and has no space (single syllables; "a か" is left out).
std::map<std::string, OtoEntry> bankSampleIndex(const Voicebank& vb);
// The trimmed alias when every character is hiragana or katakana (U+3040…U+30FF), else "".
std::string kanaOf(std::string_view alias);
// s without anything but ASCII letters and digits, "_", "-", kana and CJK ideographs;
// "syl" when nothing is left.
std::string sanitizeBankName(std::string_view s);

}  // namespace tv
