/*
 * Turns typed lyrics into hiragana with a left-to-right scan over a fixed syllable table, and
 * works out which vowel a lyric ends on. Input is trimmed and lower-cased before the scan, because
 * the table keys and letter tests cover lower-case ASCII only. NoteVowel joins the two halves: it
 * converts the lyric, looks up the last kana's vowel group and falls back to the Latin letters.
 * The syllable table is the one shared object and does not change once built, so the functions can
 * be called in any order.
 */
#include "bank/romaji.h"

#include <array>
#include <utility>

#include "bank/lower.h"
#include "core/text.h"

namespace tv {

// The local static is built on the first call, which C++ makes thread-safe. RomajiToKana looks up
// at most four bytes of ASCII at a time, so a longer key would never match.
const std::unordered_map<std::string, std::string>& romajiMap() {
  static const std::unordered_map<std::string, std::string> table = {
      {"a", "あ"},    {"i", "い"},    {"u", "う"},    {"e", "え"},    {"o", "お"},
      {"ka", "か"},   {"ki", "き"},   {"ku", "く"},   {"ke", "け"},   {"ko", "こ"},
      {"sa", "さ"},   {"shi", "し"},  {"si", "し"},   {"su", "す"},   {"se", "せ"},
      {"so", "そ"},   {"ta", "た"},   {"chi", "ち"},  {"ti", "ち"},   {"tsu", "つ"},
      {"tu", "つ"},   {"te", "て"},   {"to", "と"},   {"na", "な"},   {"ni", "に"},
      {"nu", "ぬ"},   {"ne", "ね"},   {"no", "の"},   {"ha", "は"},   {"hi", "ひ"},
      {"fu", "ふ"},   {"hu", "ふ"},   {"he", "へ"},   {"ho", "ほ"},   {"ma", "ま"},
      {"mi", "み"},   {"mu", "む"},   {"me", "め"},   {"mo", "も"},   {"ya", "や"},
      {"yu", "ゆ"},   {"yo", "よ"},   {"ra", "ら"},   {"ri", "り"},   {"ru", "る"},
      {"re", "れ"},   {"ro", "ろ"},   {"wa", "わ"},   {"wo", "を"},   {"n", "ん"},
      {"ga", "が"},   {"gi", "ぎ"},   {"gu", "ぐ"},   {"ge", "げ"},   {"go", "ご"},
      {"za", "ざ"},   {"ji", "じ"},   {"zi", "じ"},   {"zu", "ず"},   {"ze", "ぜ"},
      {"zo", "ぞ"},   {"da", "だ"},   {"di", "ぢ"},   {"du", "づ"},   {"de", "で"},
      {"do", "ど"},   {"ba", "ば"},   {"bi", "び"},   {"bu", "ぶ"},   {"be", "べ"},
      {"bo", "ぼ"},   {"pa", "ぱ"},   {"pi", "ぴ"},   {"pu", "ぷ"},   {"pe", "ぺ"},
      {"po", "ぽ"},   {"vu", "ゔ"},   {"kya", "きゃ"}, {"kyu", "きゅ"}, {"kyo", "きょ"},
      {"sha", "しゃ"}, {"shu", "しゅ"}, {"sho", "しょ"}, {"sya", "しゃ"}, {"syu", "しゅ"},
      {"syo", "しょ"}, {"cha", "ちゃ"}, {"chu", "ちゅ"}, {"cho", "ちょ"}, {"tya", "ちゃ"},
      {"tyu", "ちゅ"}, {"tyo", "ちょ"}, {"nya", "にゃ"}, {"nyu", "にゅ"}, {"nyo", "にょ"},
      {"hya", "ひゃ"}, {"hyu", "ひゅ"}, {"hyo", "ひょ"}, {"mya", "みゃ"}, {"myu", "みゅ"},
      {"myo", "みょ"}, {"rya", "りゃ"}, {"ryu", "りゅ"}, {"ryo", "りょ"}, {"gya", "ぎゃ"},
      {"gyu", "ぎゅ"}, {"gyo", "ぎょ"}, {"ja", "じゃ"},  {"ju", "じゅ"},  {"jo", "じょ"},
      {"jya", "じゃ"}, {"jyu", "じゅ"}, {"jyo", "じょ"}, {"bya", "びゃ"}, {"byu", "びゅ"},
      {"byo", "びょ"}, {"pya", "ぴゃ"}, {"pyu", "ぴゅ"}, {"pyo", "ぴょ"}, {"fa", "ふぁ"},
      {"fi", "ふぃ"},  {"fe", "ふぇ"},  {"fo", "ふぉ"},  {"va", "ゔぁ"},  {"vi", "ゔぃ"},
      {"ve", "ゔぇ"},  {"vo", "ゔぉ"},  {"wi", "うぃ"},  {"we", "うぇ"},  {"she", "しぇ"},
      {"che", "ちぇ"}, {"je", "じぇ"},  {"ye", "いぇ"},
  };
  return table;
}

bool isVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool isConsonant(char c) { return c >= 'a' && c <= 'z' && !isVowel(c); }

std::string RomajiToKana(std::string_view s) {
  std::string text = ToLowerText(TrimSpace(s));
  if (text.empty()) return text;
  // One such character anywhere returns the whole text unconverted, so "kaか" stays "kaか".
  // Full-width letters lie above the limit too.
  for (char32_t cp : DecodeUtf8(text)) {
    if (cp > 0x2E80) return text;  // already kana or ideographs
  }
  const auto& table = romajiMap();
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    bool hasNext = i + 1 < text.size();
    // Only the first letter of the pair is consumed; the second still opens the next syllable, so
    // "kka" gives っ and then か. A double n is left to the next rule.
    if (hasNext && c != 'n' && isConsonant(c) && text[i + 1] == c) {
      out += "っ";
      ++i;
      continue;
    }
    // Before a vowel or y, n belongs to a syllable. In "konnichiwa" the first n is followed by
    // another n and becomes ん, while the second goes on to match "ni".
    if (c == 'n' && (!hasNext || (!isVowel(text[i + 1]) && text[i + 1] != 'y'))) {
      out += "ん";
      ++i;
      continue;
    }
    bool matched = false;
    for (size_t len = 4; len >= 2; --len) {
      // substr would clamp at the end of the text, and a match on the shortened piece would then
      // advance i too far.
      if (i + len > text.size()) continue;
      auto it = table.find(text.substr(i, len));
      if (it != table.end()) {
        out += it->second;
        i += len;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    // One character: a single byte, or a whole multi-byte sequence copied through.
    size_t charLen = 1;
    // The lead byte gives the sequence length, so é (lead byte 0xC3) is copied as two bytes. The
    // clamp below keeps a sequence cut short at the end of the text within bounds.
    auto lead = static_cast<unsigned char>(c);
    if (lead >= 0xC0) charLen = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    charLen = std::min(charLen, text.size() - i);
    std::string one = text.substr(i, charLen);
    auto it = table.find(one);
    out += it != table.end() ? it->second : one;
    i += charLen;
  }
  return out;
}

namespace {

// Small ゃ, ゅ, ょ and ぇ are listed because they end syllables such as きゃ. Small ぉ is in no group, so
// NoteVowel gets the o of "fo" (ふぉ) from vowelOf.
constexpr std::array<std::pair<const char*, std::u32string_view>, 5> kVowelGroups = {{
    {"a", U"あかさたなはまやらわがざだばぱゃ"},
    {"i", U"いきしちにひみりぎじぢびぴ"},
    {"u", U"うくすつぬふむゆるぐずづぶぷゅゔ"},
    {"e", U"えけせてねへめれげぜでべぺぇ"},
    {"o", U"おこそとのほもよろをごぞどぼぽょ"},
}};

}  // namespace

std::string kanaVowel(std::string_view kana) {
  if (kana.empty()) return "";
  // The check above matters here: back() on an empty string is undefined.
  char32_t last = DecodeUtf8(kana).back();
  for (const auto& [vowel, group] : kVowelGroups) {
    if (group.find(last) != std::u32string_view::npos) return vowel;
  }
  return last == U'ん' ? "n" : "";
}

// Each later vowel overwrites the earlier one, so "kai" gives "i".
std::string vowelOf(std::string_view lyric) {
  char vowel = 'a';
  for (char32_t cp : DecodeUtf8(ToLowerText(TrimSpace(lyric)))) {
    // The range test must come before the cast: narrowed to a char, š (U+0161) would turn into
    // 'a'.
    if (cp < 0x80 && isVowel(static_cast<char>(cp))) {
      vowel = static_cast<char>(cp);
    } else if (cp == 'v' || cp == U'ü') {
      vowel = 'u';
    }
  }
  return std::string(1, vowel);
}

// Converting first is what lets "n" end on "n" by way of ん; vowelOf alone would give "a". The
// result is never empty, since vowelOf has a default.
std::string NoteVowel(std::string_view lyric) {
  std::string vowel = kanaVowel(RomajiToKana(lyric));
  return vowel.empty() ? vowelOf(lyric) : vowel;
}

}  // namespace tv
