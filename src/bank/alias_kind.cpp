/*
 * Sorts a bank's aliases into a kind by counting: each alias loses its pitch affix, is trimmed and
 * lower-cased, gives up any leading vowel part, and is then tested for kana, romaji and pinyin.
 * The counts are weighed against the number of non-empty aliases in a fixed order, and the first
 * condition met decides.
 */
#include "bank/alias_kind.h"

#include "bank/lower.h"
#include "bank/romaji.h"
#include "core/pinyin.h"
#include "core/text.h"

namespace tv {

namespace {

bool hasKana(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = NextCodePoint(s, i);
    if (cp >= 0x3040 && cp <= 0x30FF) return true;
  }
  return false;
}

}  // namespace

const char* AliasKindName(AliasKind kind) {
  switch (kind) {
    case AliasKind::KanaCV:
      return "假名 CV";
    case AliasKind::KanaVCV:
      return "假名 VCV";
    case AliasKind::Pinyin:
      return "拼音";
    case AliasKind::Other:
      break;
  }
  return "其他";
}

std::string stripPitchAffix(const std::string& alias, const PrefixMap& prefixes) {
  std::string best = alias;
  for (const auto& [midi, affix] : prefixes) {
    std::string_view s = alias;
    if (!affix.prefix.empty() && !HasPrefix(s, affix.prefix)) continue;
    if (!affix.suffix.empty() && !HasSuffix(s, affix.suffix)) continue;
    // At least one byte must remain; this also rejects a prefix and suffix that would overlap in a
    // short alias.
    if (s.size() <= affix.prefix.size() + affix.suffix.size()) continue;
    s.remove_prefix(affix.prefix.size());
    s.remove_suffix(affix.suffix.size());
    // The shortest remainder wins, whatever the map order: with suffixes "C4" and "_C4", "か_C4"
    // becomes "か", not "か_".
    if (s.size() < best.size()) best = std::string(s);
  }
  return best;
}

bool splitVCV(std::string_view alias, std::string& vowel, std::string& rest) {
  size_t space = alias.find(' ');
  if (space != 1 || alias.size() < 3) return false;
  char v = alias[0];
  if (v != '-' && v != 'n' && !isVowel(v)) return false;
  vowel = std::string(1, v);
  // When only spaces follow, the result is false although both outputs have been overwritten, so
  // callers must check it first.
  rest = std::string(TrimSpace(alias.substr(2)));
  return !rest.empty();
}

AliasKind ClassifyAliases(const std::vector<std::string>& aliases, const PrefixMap& prefixes) {
  int kana = 0, vcv = 0, romaji = 0, pinyin = 0, pinyinOnly = 0, romajiOnly = 0, total = 0;
  const auto& table = romajiMap();
  for (const std::string& written : aliases) {
    std::string alias = ToLowerText(TrimSpace(stripPitchAffix(written, prefixes)));
    if (alias.empty()) continue;
    ++total;
    std::string vowel, rest;
    bool joined = splitVCV(alias, vowel, rest);
    std::string body = joined ? rest : alias;
    if (joined && vowel != "-") ++vcv;
    if (hasKana(body)) {
      ++kana;
      continue;
    }
    bool isRomaji = table.contains(body);
    bool isPinyin = IsPinyinSyllable(body);
    romaji += isRomaji;
    pinyin += isPinyin;
    // A syllable found in both tables raises both totals but neither of these, which lets them
    // settle which language the bank leans to.
    romajiOnly += isRomaji && !isPinyin;
    pinyinOnly += isPinyin && !isRomaji;
  }
  if (total == 0) return AliasKind::Other;
  // A VCV bank also records phrase starts ("- か") and a few plain syllables.
  const AliasKind japanese = 4 * vcv >= total ? AliasKind::KanaVCV : AliasKind::KanaCV;
  // Exactly half kana is enough here, while pinyin and romaji below need more than half.
  if (2 * kana >= total) return japanese;
  if (2 * pinyin > total && pinyinOnly > romajiOnly) return AliasKind::Pinyin;
  if (2 * (romaji + kana) > total) return japanese;
  return AliasKind::Other;
}

}  // namespace tv
