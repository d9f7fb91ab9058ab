/*
 * Parses oto.ini text into entries keyed by AliasKey and guesses the encoding of legacy text.
 * parseOto splits the text into lines, passes each to parseOtoLine and keeps the first entry per
 * key, while mergeOto applies the same rule across the files of several folders. Callers decode
 * first: decodeCandidates offers the possible readings, and bestJapaneseText picks one by its
 * characters.
 */
#include "bank/oto.h"

#include <charconv>
#include <optional>

#include "bank/lower.h"
#include "core/encoding.h"
#include "core/text.h"

namespace tv {

namespace {

// A decimal number as Go's ParseFloat reads it; anything unreadable is 0.
double parseNumber(std::string_view s) {
  s = TrimSpace(s);
  // from_chars does not accept a leading plus sign, so it is removed: "+2" reads as 2.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole field must be used up, so "12ms" gives 0 and not 12.
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// Keeps empty parts, so positions stay fixed: "a,,b" gives three parts and an empty string gives
// one. The parts are views into s and last only as long as its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

}  // namespace

std::optional<OtoEntry> parseOtoLine(std::string_view raw) {
  std::string_view line = TrimSpace(raw);
  if (line.empty() || line.front() == ';') return std::nullopt;
  // Splitting at the last equals sign allows one in the file name: "x=y.wav=ひ,3" names the file
  // x=y.wav.
  size_t eq = line.rfind('=');
  if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  std::vector<std::string_view> fields = split(line.substr(eq + 1), ',');
  if (fields.size() < 2) return std::nullopt;
  OtoEntry e;
  e.File = std::string(TrimSpace(line.substr(0, eq)));
  e.Alias = std::string(TrimSpace(fields[0]));
  double* values[] = {&e.Offset, &e.Consonant, &e.Cutoff, &e.Preutter, &e.Overlap};
  // fields[0] is the alias, so value i comes from field i + 1. Missing fields stay 0 and extra
  // ones are ignored: "い,500" sets only Offset.
  for (size_t i = 0; i < 5 && i + 1 < fields.size(); ++i) *values[i] = parseNumber(fields[i + 1]);
  if (AliasKey(e.Alias).empty()) return std::nullopt;
  return e;
}

std::vector<std::string_view> splitOtoLines(std::string_view text) { return split(text, '\n'); }

ParsedOto parseOto(std::string_view text) {
  ParsedOto out;
  int lineNo = 0;
  for (std::string_view raw : splitOtoLines(text)) {
    // Counted before the skip below, so comments and blank lines keep their numbers and Line
    // matches the file.
    ++lineNo;
    std::optional<OtoEntry> e = parseOtoLine(raw);
    if (!e) continue;
    e->Line = lineNo;
    std::string key = AliasKey(e->Alias);
    if (out.entries.contains(key)) {
      out.duplicates.push_back({e->Alias, "", e->File, lineNo});
      continue;
    }
    // The alias is copied here because the next line moves the entry away.
    out.order.push_back(e->Alias);
    out.entries.emplace(std::move(key), std::move(*e));
  }
  return out;
}

void mergeOto(ParsedOto& into, ParsedOto more, const std::string& folder) {
  // Duplicates found inside more go in ahead of those that the merge itself finds.
  for (OtoDuplicate& d : more.duplicates) {
    d.Folder = folder;
    into.duplicates.push_back(std::move(d));
  }
  // Walks order and not the map, whose iteration order is unspecified, so the merged order follows
  // the file.
  for (std::string& alias : more.order) {
    std::string key = AliasKey(alias);
    auto it = more.entries.find(key);
    if (it == more.entries.end()) continue;
    OtoEntry& e = it->second;
    e.Folder = folder;
    if (into.entries.contains(key)) {
      into.duplicates.push_back({e.Alias, folder, e.File, e.Line});
      continue;
    }
    into.order.push_back(std::move(alias));
    into.entries.emplace(std::move(key), std::move(e));
  }
}

std::string_view trimBOM(std::string_view raw) {
  if (HasPrefix(raw, "\xEF\xBB\xBF")) raw.remove_prefix(3);
  return raw;
}

std::vector<DecodedText> decodeCandidates(std::string_view raw) {
  raw = trimBOM(raw);
  std::vector<DecodedText> out{{"UTF-8", std::string(raw)}};
  if (auto sjis = ShiftJISToUTF8(raw)) out.push_back({"Shift-JIS", std::move(*sjis)});
  if (auto gbk = GBKToUTF8(raw)) out.push_back({"GBK", std::move(*gbk)});
  return out;
}

std::string bestJapaneseText(std::string_view raw) {
  // Chinese text saved as UTF-8 scores higher read as GBK (more, shorter ideographs), which
  // would garble every modern bank name; bytes that are well-formed UTF-8 are taken as such.
  // Shift-JIS and GBK text is practically never well-formed UTF-8.
  std::string_view body = trimBOM(raw);
  if (EncodeUtf8(DecodeUtf8(body)) == body) return std::string(body);
  std::string best;
  long bestScore = 0;
  // Scores can be negative, so the first candidate must be taken whatever it scores; comparing
  // with 0 alone could leave the result empty.
  bool first = true;
  for (auto& [encoding, text] : decodeCandidates(raw)) {
    long score = 0;
    // Undecodable bytes arrive as U+FFFD and cost 2 each. "name=中文" scores 5 for the ASCII part
    // plus 4 for the ideographs, 9 in all.
    for (char32_t cp : DecodeUtf8(text)) {
      if (cp >= 0x3040 && cp <= 0x30FF) {
        score += 3;
      } else if (cp >= 0x4E00 && cp <= 0x9FFF) {
        score += 2;
      } else if (cp >= 0x80) {
        score -= 2;
      } else {
        score += 1;
      }
    }
    // Only a higher score replaces the best, so a tie keeps the earlier candidate.
    if (first || score > bestScore) {
      best = std::move(text);
      bestScore = score;
      first = false;
    }
  }
  return best;
}

}  // namespace tv
