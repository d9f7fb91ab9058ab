// Lyric to oto entry: the lookups of Voicebank::Resolve and Voicebank::ResolveVCV.
#include "bank/lower.h"
#include "bank/romaji.h"
#include "bank/voicebank.h"
#include "core/pinyin.h"
#include "core/text.h"

namespace tv {

// Both public lookups pass their text through here first; when LyricPinyin yields nothing, the
// normalised text itself goes on.
std::string Voicebank::lookupText(std::string_view typed) const {
  std::string text = NFCText(typed);
  if (Kind == AliasKind::Pinyin) {
    if (std::string reading = LyricPinyin(text); !reading.empty()) return reading;
  }
  return text;
}

// A null affix means the plain lookup. Otherwise the parts are joined before entry() builds its
// key, so affix and alias are normalised as one text.
const OtoEntry* Voicebank::affixed(std::string_view alias, const PrefixAffix* affix) const {
  if (!affix) return entry(alias);
  return entry(affix->prefix + std::string(alias) + affix->suffix);
}

const OtoEntry* Voicebank::resolveWith(const std::string& lyric, const PrefixAffix* affix) const {
  std::string key = AliasKey(TrimSpace(lyric));
  if (key.empty()) return nullptr;
  if (const OtoEntry* e = affixed(key, affix)) return e;
  std::string kana = RomajiToKana(lyric);
  if (!kana.empty() && kana != lyric) {
    if (const OtoEntry* e = affixed(kana, affix)) return e;
  }
  size_t lead = key.find_first_not_of("-_ ");
  if (lead != std::string::npos) {
    if (const OtoEntry* e = affixed(key.substr(lead), affix)) return e;
  }
  // A bare vowel is the last resort of the whole lookup, never of the pitch-affixed pass: an
  // unaffixed か beats a vowel recorded at the right pitch.
  if (affix) return nullptr;
  // Kana text has no Latin vowel, so vowelOf gives "a": for き the alias i is tried only when the
  // bank lacks a.
  if (const OtoEntry* e = entry(vowelOf(lyric))) return e;
  std::string vowel = kanaVowel(kana);
  if (!vowel.empty()) return entry(vowel);
  return nullptr;
}

const OtoEntry* Voicebank::Resolve(std::string_view typed) const {
  return resolveWith(lookupText(typed), nullptr);
}

const OtoEntry* Voicebank::resolveSung(std::string_view prevVowel, const std::string& lyric,
                                       const PrefixAffix* affix) {
  std::string kana = RomajiToKana(lyric);
  if (kana.empty()) kana = ToLowerText(TrimSpace(lyric));
  if (kana.empty()) return nullptr;
  // VCVStats and PrefixHits read the counters under mu, so they are raised under it too; the alias
  // lookups run without the lock.
  auto hit = [this, affix](int& counter, const OtoEntry* e) {
    std::lock_guard lock(mu);
    ++counter;
    if (affix) ++prefixHits;
    return e;
  };
  if (!prevVowel.empty() && prevVowel != "-") {
    if (const OtoEntry* e = affixed(std::string(prevVowel) + " " + kana, affix)) {
      return hit(vcvHits, e);
    }
  }
  if (const OtoEntry* e = affixed("- " + kana, affix)) return hit(headHits, e);
  // After an o-vowel note, "ka" in a bank holding just "e か" and か gets "e か" here, ahead of the
  // plain alias.
  for (const char* vowel : {"a", "i", "u", "e", "o", "n"}) {
    if (const OtoEntry* e = affixed(std::string(vowel) + " " + kana, affix)) {
      return hit(vcvHits, e);
    }
  }
  const OtoEntry* e = resolveWith(lyric, affix);
  // A hit from resolveWith raises prefixHits alone; the VCV and head counters stay as they were.
  if (e && affix) {
    std::lock_guard lock(mu);
    ++prefixHits;
  }
  return e;
}

// The affixed pass runs to its end before the plain one starts, so at a pitch with suffix H, かH
// wins over an unaffixed "a か".
const OtoEntry* Voicebank::ResolveVCV(std::string_view prevVowel, std::string_view typed,
                                      int pitch) {
  const std::string lyric = lookupText(typed);
  if (auto it = Prefixes.find(pitch); it != Prefixes.end()) {
    if (const OtoEntry* e = resolveSung(prevVowel, lyric, &it->second)) return e;
  }
  return resolveSung(prevVowel, lyric, nullptr);
}

}  // namespace tv
