// Mandarin reading of one CJK ideograph as tone-less pinyin, the way the usual Mandarin
// DiffSinger dictionaries spell it: tone marks dropped and ü written v ("绿" → "lv").
// Uses ICU's Han-Latin transliterator, one character at a time. Thread-safe.
#pragma once

#include <string>

namespace tv {

// True for U+4E00…U+9FFF, U+3400…U+4DBF and U+F900…U+FAFF.
bool IsCJKIdeograph(char32_t cp);

// The reading, or "" when the converter has none for this character.
std::string PinyinOf(char32_t ideograph);

// Builds the converter now: ICU compiles its rules on first use, which takes a few hundred
// milliseconds, so bank loading pays it in the background instead of the first synthesis.
void PreparePinyin();

}  // namespace tv
