// Mandarin reading of one CJK ideograph as tone-less pinyin, the way the usual Mandarin
// DiffSinger dictionaries spell it: tone marks dropped and ü written v ("绿" → "lv").
// Uses ICU's Han-Latin transliterator, one character at a time. Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tv {

// True for U+4E00…U+9FFF, U+3400…U+4DBF and U+F900…U+FAFF.
bool IsCJKIdeograph(char32_t cp);

// The reading, or "" when the converter has none for this character.
std::string PinyinOf(char32_t ideograph);

// The reading of the first ideograph of a lyric ("你好" → "ni"), or "" when it has none or
// the converter reads none: a note sings one syllable.
std::string LyricPinyin(std::string_view lyric);

// The toneless Mandarin syllables as the usual dictionaries spell them (ü as v: lv, nve),
// sorted. "lue" and "nue" are accepted as spellings of lve and nve.
const std::vector<std::string>& PinyinSyllables();
bool IsPinyinSyllable(std::string_view syllable);

// Builds the converter now: ICU compiles its rules on first use, which takes a few hundred
// milliseconds, so bank loading pays it in the background instead of the first synthesis.
void PreparePinyin();

}  // namespace tv
