/*
 * Checks a voicebank's aliases against the syllables its alias kind calls for and adds warnings
 * for what is absent. The report first builds a probe holding the bank's distinct affixes, then
 * asks it for each syllable's possible spellings. Absent syllables are gathered into lists, and
 * each non-empty list becomes one finding. A pinyin bank is checked by syllable, a kana bank by
 * kana and, for VCV, by join; other kinds add nothing.
 */
#include "bank/bank_coverage.h"

#include <fmt/format.h>

#include "bank/lower.h"
#include "bank/romaji.h"
#include "core/pinyin.h"
#include "core/text.h"

namespace tv {

namespace {

constexpr size_t kExamples = 12;

// The bank has alias as written or under one of its prefix.map affixes.
class AliasProbe {
 public:
  explicit AliasProbe(const Voicebank& bank) : bank_(bank) {
    // The default affix goes in first, so a bank with no prefix.map is still probed. The loop then
    // skips affixes already held, since several notes may share one.
    affixes_.push_back({});
    for (const auto& [midi, affix] : bank.Prefixes) {
      bool seen = false;
      for (const PrefixAffix& a : affixes_) {
        seen = seen || (a.prefix == affix.prefix && a.suffix == affix.suffix);
      }
      if (!seen) affixes_.push_back(affix);
    }
  }
  bool has(const std::string& alias) const {
    for (const PrefixAffix& a : affixes_) {
      if (bank_.Entries.contains(AliasKey(a.prefix + alias + a.suffix))) return true;
    }
    return false;
  }
  // alias plain or as a phrase start.
  bool sings(const std::string& alias) const { return has(alias) || has("- " + alias); }

 private:
  // Held by reference, so the bank must outlive the probe.
  const Voicebank& bank_;
  std::vector<PrefixAffix> affixes_;
};

// The romaji spellings of each kana (し: shi, si).
std::vector<std::string> romajiOf(const std::string& kana) {
  std::vector<std::string> out;
  for (const auto& [romaji, value] : romajiMap()) {
    if (value == kana) out.push_back(romaji);
  }
  return out;
}

void warnMissing(BankCheck& check, const char* code, const char* what,
                 const std::vector<std::string>& missing) {
  if (missing.empty()) return;
  std::string list;
  // Only the first 12 names are written out, while the count in the message covers them all: 30
  // missing gives 12 names and the ellipsis.
  for (size_t i = 0; i < missing.size() && i < kExamples; ++i) list += (i ? "、" : "") + missing[i];
  if (missing.size() > kExamples) list += "……";
  check.Add(FindingLevel::Warning, code,
            fmt::format("唱不出 {} 个{}: {}", missing.size(), what, list));
}

}  // namespace

const std::vector<std::string>& BasicKana() {
  static const std::vector<std::string> kana = [] {
    std::vector<std::string> out;
    for (char32_t cp :
         std::u32string(U"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ"
                        U"まみむめもやゆよらりるれろわをん")) {
      out.push_back(EncodeUtf8(cp));
    }
    return out;
  }();
  return kana;
}

void reportCoverage(BankCheck& check, const Voicebank& bank) {
  AliasProbe probe(bank);
  if (bank.Kind == AliasKind::Pinyin) {
    std::vector<std::string> missing;
    for (const std::string& s : PinyinSyllables()) {
      if (!probe.sings(s)) missing.push_back(s);
    }
    warnMissing(check, "coverage-pinyin", "拼音音节", missing);
    return;
  }
  if (bank.Kind != AliasKind::KanaCV && bank.Kind != AliasKind::KanaVCV) return;
  const bool vcv = bank.Kind == AliasKind::KanaVCV;
  std::vector<std::string> missingKana, missingJoins;
  for (const std::string& kana : BasicKana()) {
    std::vector<std::string> spellings = romajiOf(kana);
    spellings.insert(spellings.begin(), kana);
    bool sung = false;
    for (const std::string& s : spellings) sung = sung || probe.sings(s);
    for (const char* v : {"a", "i", "u", "e", "o", "n"}) {
      bool joined = false;
      for (const std::string& s : spellings) joined = joined || probe.has(std::string(v) + " " + s);
      // A kana found only inside a join still counts as sung, so a bank holding "a か" but no plain
      // か gets no coverage-kana warning for it.
      sung = sung || joined;
      if (vcv && !joined) missingJoins.push_back(std::string(v) + " " + kana);
    }
    if (!sung) missingKana.push_back(kana);
  }
  warnMissing(check, "coverage-kana", "基本假名", missingKana);
  warnMissing(check, "coverage-vcv", "元音连接", missingJoins);
}

}  // namespace tv
