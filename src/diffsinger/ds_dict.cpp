/*
 * Reads a bank's YAML dictionary into lookup tables, then answers from them: lyric to phonemes,
 * phoneme to index, phoneme to class. Parsing takes symbols before entries and gives up at the
 * first error. Convert picks the route: Chinese characters go through their pinyin and lookup,
 * other text goes to LookupLongest, where lookup also ends when it has no exact entry. Queries are
 * lower-cased, while the keys stay as the file spells them.
 */
#include "diffsinger/ds_dict.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "core/file_io.h"
#include "core/text.h"
#include "core/pinyin.h"
#include "diffsinger/yaml_decode.h"

namespace tv {

namespace {

// Trimmed and lower-cased (full Unicode lower case, as graphemes are compared).
std::string normalise(std::string_view text) {
  std::string_view trimmed = TrimSpace(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
  // The root locale keeps the result independent of the machine's language; under Turkish rules
  // "I" would become a dotless i and miss its entry.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Works on single bytes of UTF-8: every byte of a non-ASCII character is 0x80 or above and fails
// the test, so LookupLongest can step over such text without decoding it.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

Result<DSPhonemeDict> ParseDSDict(std::string_view text) {
  auto doc = yaml::Parse(text);
  if (!doc) return Error::Wrap("解析词典失败: ", doc.error());
  DSPhonemeDict dict;
  Status symbols = yaml::ForEachItem(*doc, "symbols", [&](const YAML::Node& item) -> Status {
    std::string symbol, type;
    if (Status s = yaml::Get(item, "symbol", symbol); !s) return s;
    if (Status s = yaml::Get(item, "type", type); !s) return s;
    // Must come before the push_back, while the size still equals this symbol's position. For a,
    // k, a the second "a" overwrites index 0 with 2.
    dict.Index[symbol] = static_cast<int64_t>(dict.Symbols.size());
    dict.Types[symbol] = type;
    dict.Symbols.push_back(symbol);
    return Ok();
  });
  if (!symbols) return Error::Wrap("解析词典失败: ", symbols.error());
  Status entries = yaml::ForEachItem(*doc, "entries", [&](const YAML::Node& item) -> Status {
    std::string grapheme;
    std::vector<std::string> phonemes;
    if (Status s = yaml::Get(item, "grapheme", grapheme); !s) return s;
    if (Status s = yaml::Get(item, "phonemes", phonemes); !s) return s;
    if (grapheme.empty()) return Ok();
    dict.MaxLen = std::max(dict.MaxLen, static_cast<int64_t>(RuneCount(grapheme)));
    // A repeated grapheme replaces the earlier phonemes.
    dict.Entries[grapheme] = std::move(phonemes);
    return Ok();
  });
  if (!entries) return Error::Wrap("解析词典失败: ", entries.error());
  return dict;
}

Result<DSPhonemeDict> LoadDSDict(const std::string& path) {
  auto bytes = ReadFileBytes(path, kTableFileLimit);
  if (!bytes) return bytes.error();
  return ParseDSDict(*bytes);
}

std::vector<std::string> DSPhonemeDict::Convert(std::string_view lyric) const {
  std::string_view trimmed = TrimSpace(lyric);
  if (trimmed.empty()) return {"SP"};
  std::vector<char32_t> chars = DecodeUtf8(trimmed);
  if (std::any_of(chars.begin(), chars.end(), IsCJKIdeograph)) {
    std::vector<std::string> result;
    for (char32_t c : chars) {
      // One Chinese character makes the whole lyric Chinese: anything else in it is dropped, so
      // "你a" gives only n, i.
      if (!IsCJKIdeograph(c)) continue;
      std::string reading = PinyinOf(c);
      if (!reading.empty()) append(result, lookup(reading));
    }
    // With no phonemes from the readings, the lyric still gets a try at letter matching.
    if (!result.empty()) return result;
  }
  return LookupLongest(trimmed);
}

std::vector<std::string> DSPhonemeDict::lookup(std::string_view syllable) const {
  std::string key = normalise(syllable);
  // The exact match can also find a key that begins with a non-ASCII letter, where LookupLongest
  // never starts.
  if (auto it = Entries.find(key); it != Entries.end()) return it->second;
  return LookupLongest(key);
}

std::vector<std::string> DSPhonemeDict::LookupLongest(std::string_view text) const {
  std::string s = normalise(text);
  std::vector<std::string> result;
  size_t i = 0;
  while (i < s.size()) {
    if (!isAsciiLetter(s[i])) {
      ++i;
      continue;
    }
    size_t longest = std::min(s.size() - i, static_cast<size_t>(std::max<int64_t>(MaxLen, 0)));
    bool matched = false;
    // Longest first, so "angan" takes "ang" and then "an". Stopping at 1 keeps the unsigned length
    // from wrapping, and a MaxLen of 0 skips the loop.
    for (size_t len = longest; len >= 1; --len) {
      auto it = Entries.find(s.substr(i, len));
      if (it == Entries.end()) continue;
      append(result, it->second);
      i += len;
      matched = true;
      break;
    }
    // A letter that starts no entry is dropped alone, and matching resumes at the next one.
    if (!matched) ++i;
  }
  return result;
}

std::vector<int64_t> DSPhonemeDict::PhonemeIDs(const std::vector<std::string>& phonemes) const {
  auto ap = Index.find("AP");
  int64_t fallback = ap == Index.end() ? 0 : ap->second;
  std::vector<int64_t> ids;
  ids.reserve(phonemes.size());
  for (const std::string& ph : phonemes) {
    auto it = Index.find(ph);
    ids.push_back(it == Index.end() ? fallback : it->second);
  }
  return ids;
}

bool DSPhonemeDict::IsVowel(const std::string& ph) const {
  auto it = Types.find(ph);
  return it != Types.end() && it->second == "vowel";
}

bool DSPhonemeDict::IsSilence(std::string_view ph) {
  return ph == "SP" || ph == "AP" || ph == "EP";
}

}  // namespace tv
