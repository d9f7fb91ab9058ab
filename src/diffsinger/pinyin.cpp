#include "diffsinger/pinyin.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace tv {

namespace {

// A transliterator is not safe for concurrent use, so the one instance sits behind a mutex.
struct Converter {
  std::mutex mu;
  std::unique_ptr<icu::Transliterator> hanLatin;
  // Readings already worked out: the transliterator is slow and lyrics repeat characters.
  // Bounded by the number of ideographs.
  std::unordered_map<char32_t, std::string> cache;
  const icu::Normalizer2* nfd = nullptr;

  Converter() {
    UErrorCode status = U_ZERO_ERROR;
    hanLatin.reset(icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) hanLatin.reset();
    status = U_ZERO_ERROR;
    nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) nfd = nullptr;
  }
};

Converter& converter() {
  static Converter c;
  return c;
}

}  // namespace

bool IsCJKIdeograph(char32_t cp) {
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0xF900 && cp <= 0xFAFF);
}

namespace {

std::string convert(Converter& c, char32_t ideograph) {
  icu::UnicodeString text(static_cast<UChar32>(ideograph));
  c.hanLatin->transliterate(text);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString decomposed = c.nfd->normalize(text, status);
  if (U_FAILURE(status)) return "";
  // After decomposition ü is u + U+0308 and every tone is a combining mark after its vowel.
  std::string reading;
  for (int32_t i = 0; i < decomposed.length(); ++i) {
    char16_t ch = decomposed.charAt(i);
    if (ch == u'\u0308') {
      if (!reading.empty() && (reading.back() == 'u' || reading.back() == 'U'))
        reading.back() = 'v';
      continue;
    }
    if (ch >= 0x0300 && ch <= 0x036F) continue;
    if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
    if (ch < 'a' || ch > 'z') return "";  // not a Latin reading: the converter had none
    reading.push_back(static_cast<char>(ch));
  }
  return reading;
}

}  // namespace

std::string PinyinOf(char32_t ideograph) {
  Converter& c = converter();
  if (!c.hanLatin || !c.nfd || !IsCJKIdeograph(ideograph)) return "";
  std::lock_guard lock(c.mu);
  auto it = c.cache.find(ideograph);
  if (it == c.cache.end()) it = c.cache.emplace(ideograph, convert(c, ideograph)).first;
  return it->second;
}

void PreparePinyin() { converter(); }

}  // namespace tv
