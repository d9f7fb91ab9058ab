/*
 * Splits text in one pass over its code points. Han characters and kana go straight into the unit
 * list, while letters and digits gather in a pending word that any other character closes.
 * SpreadLyrics then overwrites the notes' lyrics with such units by position.
 */
#include "transcribe/lyric_units.h"

#include "core/text.h"

namespace tv {

namespace {

bool isHan(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x20000 && c <= 0x2FFFF) || (c >= 0xF900 && c <= 0xFAFF) || c == 0x3005;
}

bool isKana(char32_t c) {
  return (c >= 0x3041 && c <= 0x309F) || (c >= 0x30A0 && c <= 0x30FF) ||
         (c >= 0x31F0 && c <= 0x31FF);
}

// Small kana and the long-vowel mark belong to the mora before them (きゃ, とー).
bool joinsPrevious(char32_t c) {
  // Small tsu is not listed, so っ and ッ stay units of their own.
  static constexpr char32_t kSmall[] = {U'ぁ', U'ぃ', U'ぅ', U'ぇ', U'ぉ', U'ゃ', U'ゅ',
                                        U'ょ', U'ゎ', U'ァ', U'ィ', U'ゥ', U'ェ', U'ォ',
                                        U'ャ', U'ュ', U'ョ', U'ヮ', U'ー', U'゙',   U'゚'};
  for (char32_t s : kSmall) {
    if (c == s) return true;
  }
  return false;
}

// Letters and digits of alphabetic scripts: a word is a run of them (an apostrophe inside
// keeps "don't" one word).
bool isWordChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  // 0xD7 and 0xF7 are the signs × and ÷, which sit among the Latin letters.
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x52F) ||
         (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}

}  // namespace

std::vector<std::string> LyricUnits(std::string_view text) {
  const std::vector<char32_t> cps = DecodeUtf8(text);
  std::vector<std::string> units;
  std::string word;
  bool lastWasSyllable = false;  // the previous unit may take a small kana
  auto endWord = [&] {
    if (!word.empty()) units.push_back(std::move(word));
    // A moved-from string has no guaranteed content, so it is emptied for the next word.
    word.clear();
  };
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (isHan(c) || isKana(c)) {
      endWord();
      // The flag also guarantees that units.back() exists. After a word, a space or nothing, a
      // small kana stands alone.
      if (isKana(c) && joinsPrevious(c) && lastWasSyllable) {
        units.back() += EncodeUtf8(c);
      } else {
        units.push_back(EncodeUtf8(c));
      }
      lastWasSyllable = true;
    } else if (isWordChar(c) ||
               (c == U'\'' && !word.empty() && i + 1 < cps.size() && isWordChar(cps[i + 1]))) {
      word += EncodeUtf8(c);
      lastWasSyllable = false;
    } else {
      endWord();
      lastWasSyllable = false;
    }
  }
  // Text may end inside a word, which is still pending here.
  endWord();
  return units;
}

void SpreadLyrics(std::span<const std::string> units, std::span<Note> notes) {
  // notes.back() below needs at least one note.
  if (units.empty() || notes.empty()) return;
  for (size_t i = 0; i < notes.size(); ++i) notes[i].Lyric = i < units.size() ? units[i] : "-";
  for (size_t i = notes.size(); i < units.size(); ++i) notes.back().Lyric += units[i];
}

}  // namespace tv
