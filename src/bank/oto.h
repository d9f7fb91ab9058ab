// oto.ini: the timing table of a UTAU bank, one line per sample region
// ("file.wav=alias,offset,consonant,cutoff,preutter,overlap", times in milliseconds), and the
// guessing of its legacy text encoding (UTF-8, Shift-JIS or GBK).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tv {

struct OtoEntry {
  std::string File;      // WAV file name as written, relative to the folder of its oto.ini
  std::string Alias;     // syllable name as written
  double Offset = 0;     // ms from the file start to the usable region
  double Consonant = 0;  // ms, fixed consonant length (kept, not used for rendering)
  double Cutoff = 0;     // ms cut from the end; only its magnitude counts
  double Preutter = 0;   // ms the sample starts before the note
  double Overlap = 0;    // ms (kept, not used for rendering)
  // The sub-folder (one level below the bank folder) whose oto.ini holds the line; empty for
  // the bank folder's own oto.ini.
  std::string Folder;
  int Line = 0;  // 1-based line number in that oto.ini
};

// A line whose alias an earlier line already defined (the earlier one is kept).
struct OtoDuplicate {
  std::string Alias;
  std::string Folder;
  std::string File;
  int Line = 0;
};

struct ParsedOto {
  std::unordered_map<std::string, OtoEntry> entries;  // by AliasKey, first line wins
  std::vector<std::string> order;                     // aliases as written, in file order
  std::vector<OtoDuplicate> duplicates;               // lines dropped for a repeated alias
};

ParsedOto parseOto(std::string_view text);

// One line as parseOto reads it (Line left 0); nothing for comments, blank and unusable lines.
std::optional<OtoEntry> parseOtoLine(std::string_view line);
// The lines of an oto.ini text as parseOto numbers them (split at "\n", carriage returns kept).
std::vector<std::string_view> splitOtoLines(std::string_view text);

// Adds the entries of more whose alias into does not define yet, in more's file order; the
// others become duplicates of into. Every entry of more gets the given Folder.
void mergeOto(ParsedOto& into, ParsedOto more, const std::string& folder);

// Drops a leading UTF-8 byte-order mark.
std::string_view trimBOM(std::string_view raw);

// One reading of legacy text bytes.
struct DecodedText {
  const char* encoding;  // "UTF-8", "Shift-JIS" or "GBK"
  std::string text;
};

// The bytes as UTF-8 as they are, then as Shift-JIS and as GBK when those decode cleanly.
std::vector<DecodedText> decodeCandidates(std::string_view raw);

// The candidate that looks most like Japanese or Chinese text (kana and ideographs score,
// other non-ASCII characters and undecodable bytes cost).
std::string bestJapaneseText(std::string_view raw);

}  // namespace tv
