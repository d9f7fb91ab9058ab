/*
 * Reads prefix.map, which assigns a prefix and a suffix to single notes. readBankPrefixMap looks
 * in the given folder and then in the bank folder, decodes the first file it finds and passes the
 * text to parsePrefixMap, which turns note names into MIDI numbers with noteNameToMidi. Trouble
 * with the file is reported in problem, next to whatever notes could be read.
 */
#include "bank/prefix_map.h"

#include <fmt/format.h>

#include <filesystem>

#include "bank/oto.h"
#include "core/file_io.h"
#include "core/text.h"

namespace tv {

namespace {

// Longer files are not prefix maps: 84 notes of a few dozen bytes each.
constexpr uint64_t kMaxPrefixMapBytes = kMiB;

}  // namespace

int noteNameToMidi(std::string_view name) {
  // Semitones above C, as octaves start at C; this is why A and B hold the highest values.
  static constexpr int kPitchClass[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name.size() > 3) return -1;
  char letter = name[0];
  if (letter >= 'a' && letter <= 'g') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'G') return -1;
  int pc = kPitchClass[letter - 'A'];
  size_t i = 1;
  if (name.size() == 3) {
    if (name[1] == '#') {
      ++pc;
    } else if (name[1] == 'b') {
      --pc;
    } else {
      return -1;
    }
    i = 2;
  }
  char digit = name[i];
  if (digit < '0' || digit > '9') return -1;
  // C4 gives (4 + 1) * 12 + 0 = 60 and C#4 gives 61. G9 is 127, the last valid note, so G#9 is
  // turned down below.
  int midi = (digit - '0' + 1) * 12 + pc;
  return midi >= 0 && midi <= 127 ? midi : -1;
}

PrefixMap parsePrefixMap(std::string_view text, std::vector<int>* badLines) {
  PrefixMap out;
  size_t start = 0;
  int lineNo = 0;
  while (start < text.size()) {
    ++lineNo;
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const bool blank = TrimSpace(line).empty();
    std::string_view fields[3];
    for (size_t f = 0; f < 3; ++f) {
      size_t tab = line.find('\t');
      fields[f] = TrimSpace(line.substr(0, tab));
      // With no tab left the rest becomes empty, so a short line gives empty fields.
      line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    int midi = noteNameToMidi(fields[0]);
    if (midi < 0 && !blank && badLines) badLines->push_back(lineNo);
    // A note with neither prefix nor suffix is valid but not stored, so it is not reported as a
    // bad line.
    if (midi < 0 || (fields[1].empty() && fields[2].empty())) continue;
    // A later line for the same note replaces the earlier one.
    out[midi] = {std::string(fields[1]), std::string(fields[2])};
  }
  return out;
}

PrefixMapFile readBankPrefixMap(const std::string& givenDir, const std::string& bankDir) {
  PrefixMapFile out;
  for (const std::string& dir : {givenDir, bankDir}) {
    std::filesystem::path path = std::filesystem::path(dir) / "prefix.map";
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as present
    // and goes on to the read instead of being passed over.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
      continue;
    out.path = path.string();
    auto raw = ReadFileBytes(out.path, kMaxPrefixMapBytes);
    if (!raw) {
      out.problem = "prefix.map 读不出来，不按音高选录音: " + raw.error().text();
      return out;
    }
    std::vector<int> bad;
    out.notes = parsePrefixMap(bestJapaneseText(*raw), &bad);
    if (!bad.empty()) {
      out.problem =
          fmt::format("prefix.map 有 {} 行不是“音名<Tab>前缀<Tab>后缀”，已跳过（第 {} 行起）",
                      bad.size(), bad.front());
    }
    return out;
  }
  return out;
}

}  // namespace tv
