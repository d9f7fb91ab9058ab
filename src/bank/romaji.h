// Lyrics as typed (romaji, hiragana or a bank's own alias) mapped to hiragana, and the vowel a
// lyric ends on, which decides the connected (VCV) alias of the following note.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace tv {

// Romaji syllable (lower-case ASCII, 1-3 letters) to one or two hiragana. Built once; read-only
// afterwards, so any thread may read it.
const std::unordered_map<std::string, std::string>& romajiMap();

// Lower-case ASCII consonant / vowel letters (y and w count as consonants).
bool isConsonant(char c);
bool isVowel(char c);

// Romaji to hiragana; text already holding kana or ideographs comes back trimmed and
// lower-cased. kka → っか, konnichiwa → こんにちわ, nn → んん, x → x.
std::string RomajiToKana(std::string_view s);

// Vowel ("a" "i" "u" "e" "o", or "n" for ん) of the last character of a hiragana text; empty
// for anything else (katakana, small ぁ, ー, ASCII).
std::string kanaVowel(std::string_view kana);

// Vowel key of a romanised lyric: its last a/e/i/o/u (v and ü count as u), "a" when it has none.
std::string vowelOf(std::string_view lyric);

// Vowel a note ends on: kanaVowel(RomajiToKana(lyric)), else vowelOf(lyric).
std::string NoteVowel(std::string_view lyric);

}  // namespace tv
