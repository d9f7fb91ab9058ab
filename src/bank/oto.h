// oto.ini: the timing table of a UTAU bank, one line per sample region
// ("file.wav=alias,offset,consonant,cutoff,preutter,overlap", times in milliseconds), and the
// guessing of its legacy text encoding (UTF-8, Shift-JIS or GBK).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tv {

struct OtoEntry {
  std::string File;   // WAV file name as written, relative to the bank folder
  std::string Alias;  // syllable name as written
  double Offset = 0;     // ms from the file start to the usable region
  double Consonant = 0;  // ms, fixed consonant length (kept, not used for rendering)
  double Cutoff = 0;     // ms cut from the end; only its magnitude counts
  double Preutter = 0;   // ms the sample starts before the note
  double Overlap = 0;    // ms (kept, not used for rendering)
};

struct ParsedOto {
  std::unordered_map<std::string, OtoEntry> entries;  // by lower-cased alias, first line wins
  std::vector<std::string> order;                     // aliases as written, in file order
};

ParsedOto parseOto(std::string_view text);

// Drops a leading UTF-8 byte-order mark.
std::string_view trimBOM(std::string_view raw);

// The bytes as UTF-8 as they are, then as Shift-JIS and as GBK when those decode cleanly.
std::vector<std::string> decodeCandidates(std::string_view raw);

// The candidate that looks most like Japanese or Chinese text (kana and ideographs score,
// other non-ASCII characters and undecodable bytes cost).
std::string bestJapaneseText(std::string_view raw);

}  // namespace tv
