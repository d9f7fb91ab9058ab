// The bank check-up: what is wrong with a voice bank and what it cannot sing, as a list of
// findings (errors, warnings, notes), and the mechanical fixes of a UTAU bank's oto.ini files
// written beside the originals. The UTAU half lives here; DiffSinger banks are checked by the
// DiffSinger subsystem into the same report.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace tv {

enum class FindingLevel { Error, Warning, Info };

struct BankFinding {
  FindingLevel Level = FindingLevel::Info;
  std::string Code;  // the kind of finding, stable for tools and tests ("file-missing", …)
  std::string Text;  // one line for the user
};

struct BankCheck {
  std::string Kind;     // "UTAU" or "DiffSinger"
  std::string Summary;  // one line about the bank as read
  std::vector<BankFinding> Findings;

  int Count(FindingLevel level) const;
  void Add(FindingLevel level, std::string code, std::string text);
};

// "错误", "警告", "信息".
const char* FindingLevelName(FindingLevel level);

// The report as text lines: "[错误] …" per finding, at most perKind of each code followed by
// "……另有 N 条同类问题".
std::vector<std::string> ReportLines(const BankCheck& check, size_t perKind);

// Checks every oto.ini of a UTAU bank (the same files LoadVoicebank reads): entries whose file
// is missing, unreadable or outside the bank; offsets, cut-offs, preutterances and overlaps
// outside the recording; cut-offs before the consonant end; aliases defined twice; WAV files no
// entry uses; how each file's encoding was chosen; and which basic syllables the bank cannot
// sing; a prefix.map that cannot be read or has lines that are not notes. Fails only when the
// folder holds no oto.ini at all.
Result<BankCheck> CheckUtauBank(const std::string& dir);

// Writes OTO.fixed beside every oto.ini that has fixable entries: values clamped into the
// recording, entries whose file is missing, unreadable or outside the bank dropped; other
// lines stay as they are. The original is never touched. Returns the files written (none
// when nothing needed fixing).
Result<std::vector<std::string>> FixUtauBank(const std::string& dir);

}  // namespace tv
