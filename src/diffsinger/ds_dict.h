// The lyric dictionary of a DiffSinger bank (dsdict-zh.yaml / dsdict.yaml): phoneme symbols
// with their classes and indexes, and graphemes with the phonemes they are sung with. Turns
// one note's lyric into phonemes: Chinese characters through their pinyin, anything else by
// greedy longest match from ASCII letters. Immutable after loading.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tv {

struct DSPhonemeDict {
  std::map<std::string, std::vector<std::string>> Entries;  // grapheme → phonemes
  std::vector<std::string> Symbols;                         // file order, repeats kept
  std::map<std::string, int64_t> Index;                     // symbol → last position
  std::map<std::string, std::string> Types;                 // symbol → its type
  int64_t MaxLen = 0;                                       // longest grapheme, in characters

  // One note's lyric to phonemes: "SP" for an empty lyric, possibly nothing when no entry
  // matches.
  std::vector<std::string> Convert(std::string_view lyric) const;
  // Greedy longest-match segmentation starting only at ASCII letters.
  std::vector<std::string> LookupLongest(std::string_view text) const;
  // The exact entry, else LookupLongest.
  std::vector<std::string> lookup(std::string_view syllable) const;
  // Symbol indexes; unknown phonemes take the index of "AP", or 0.
  std::vector<int64_t> PhonemeIDs(const std::vector<std::string>& phonemes) const;
  bool IsVowel(const std::string& ph) const;
  static bool IsSilence(std::string_view ph);
};

// Errors: the file's read error unchanged; "解析词典失败: %w".
Result<DSPhonemeDict> LoadDSDict(const std::string& path);
// The same from text already read (a decode error is "解析词典失败: %w").
Result<DSPhonemeDict> ParseDSDict(std::string_view yamlText);

}  // namespace tv
