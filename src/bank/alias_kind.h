// What kind of aliases a bank sings with: Japanese kana one syllable at a time (CV), kana
// joined to the vowel before (VCV, "a か"), Mandarin pinyin syllables, or something else.
// Decides whether hanzi lyrics go through pinyin, and what the bank lists show.
#pragma once

#include <string>
#include <vector>

#include "bank/prefix_map.h"

namespace tv {

enum class AliasKind { KanaCV, KanaVCV, Pinyin, Other };

// "假名 CV", "假名 VCV", "拼音", "其他".
const char* AliasKindName(AliasKind kind);

// Classifies aliases as written; the prefixes and suffixes of the prefix map are set aside
// first, so "かC4" counts as か. Romaji aliases (ka, shi) count as kana; aliases that are
// pinyin only (zhi, xiang) decide for pinyin when pinyin syllables are the majority.
AliasKind ClassifyAliases(const std::vector<std::string>& aliases, const PrefixMap& prefixes);

// The alias without the longest prefix and suffix of the map it carries.
std::string stripPitchAffix(const std::string& alias, const PrefixMap& prefixes);

// The vowel-letter or "-" part of a VCV alias ("a か" → "a"), with the rest after the space;
// false when alias is not of that form.
bool splitVCV(std::string_view alias, std::string& vowel, std::string& rest);

}  // namespace tv
