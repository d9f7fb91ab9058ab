// prefix.map of a bank recorded at several pitches: for each note name (C1…B7) the prefix and
// suffix that turn an alias into the one recorded nearest that pitch ("か" + "C4" = "かC4").
// One line per note: "note<TAB>prefix<TAB>suffix".
#pragma once

#include <map>
#include <string>
#include <string_view>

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

// Lines whose note is not a note name, and lines with neither prefix nor suffix, are skipped.
PrefixMap parsePrefixMap(std::string_view text);

// dir/prefix.map decoded as UTF-8, Shift-JIS or GBK and parsed; empty when absent or unreadable.
PrefixMap loadPrefixMap(const std::string& dir);

}  // namespace tv
