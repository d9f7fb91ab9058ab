// Lyric to oto entry: the lookups of Voicebank::Resolve and Voicebank::ResolveVCV.
#include "bank/lower.h"
#include "bank/romaji.h"
#include "bank/voicebank.h"
#include "core/text.h"

namespace tv {

const OtoEntry* Voicebank::Resolve(std::string_view lyric) const {
  std::string key = ToLowerText(TrimSpace(lyric));
  if (key.empty()) return nullptr;
  if (const OtoEntry* e = entry(key)) return e;
  std::string kana = RomajiToKana(lyric);
  if (!kana.empty() && kana != lyric) {
    if (const OtoEntry* e = entry(ToLowerText(kana))) return e;
  }
  size_t lead = key.find_first_not_of("-_ ");
  if (lead != std::string::npos) {
    if (const OtoEntry* e = entry(key.substr(lead))) return e;
  }
  if (const OtoEntry* e = entry(vowelOf(lyric))) return e;
  std::string vowel = kanaVowel(kana);
  if (!vowel.empty()) return entry(vowel);
  return nullptr;
}

const OtoEntry* Voicebank::ResolveVCV(std::string_view prevVowel, std::string_view lyric) {
  std::string kana = RomajiToKana(lyric);
  if (kana.empty()) kana = ToLowerText(TrimSpace(lyric));
  if (kana.empty()) return nullptr;
  auto hit = [this](int& counter, const OtoEntry* e) {
    std::lock_guard lock(mu);
    ++counter;
    return e;
  };
  if (!prevVowel.empty() && prevVowel != "-") {
    if (const OtoEntry* e = entry(ToLowerText(std::string(prevVowel) + " " + kana))) {
      return hit(vcvHits, e);
    }
  }
  if (const OtoEntry* e = entry(ToLowerText("- " + kana))) return hit(headHits, e);
  for (const char* vowel : {"a", "i", "u", "e", "o", "n"}) {
    if (const OtoEntry* e = entry(ToLowerText(std::string(vowel) + " " + kana))) {
      return hit(vcvHits, e);
    }
  }
  return Resolve(lyric);
}

}  // namespace tv
