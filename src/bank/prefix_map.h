// prefix.map of a bank recorded at several pitches: for each note name (C1…B7) the prefix and
// suffix that turn an alias into the one recorded nearest that pitch ("か" + "C4" = "かC4").
// One line per note: "note<TAB>prefix<TAB>suffix".
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

struct PrefixAffix {
  std::string prefix;
  std::string suffix;
};

// By MIDI note number (C4 = 60).
using PrefixMap = std::map<int, PrefixAffix>;

// MIDI number of a note name such as "C4", "C#4" or "Db4" (octaves 0…9); -1 when the text is
// not a note name.
int noteNameToMidi(std::string_view name);

// Lines whose note is not a note name, and lines with neither prefix nor suffix (the usual
// way of listing a note sung from the plain aliases), are skipped. badLines, when given,
// receives the 1-based numbers of the non-blank lines that do not start with a note name.
PrefixMap parsePrefixMap(std::string_view text, std::vector<int>* badLines = nullptr);

// A bank's prefix.map as read.
struct PrefixMapFile {
  PrefixMap notes;
  std::string path;     // the file read; empty when the bank has none
  std::string problem;  // why the file or some of its lines went unused; empty when none
};

// The prefix.map beside the pitch folders (the folder given to the loader), else in the bank
// folder when a single pitch folder became the bank; decoded as UTF-8, Shift-JIS or GBK.
PrefixMapFile readBankPrefixMap(const std::string& givenDir, const std::string& bankDir);

}  // namespace tv
