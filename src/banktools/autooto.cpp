/*
 * Builds an oto.ini from the WAV files of a folder. For each file, in order of name, the loudness
 * envelope gives the start and end of the voice, the name gives one or two aliases, and a table
 * gives the consonant length that preutterance and overlap are scaled from. All lines are
 * collected and encoded in memory before the disk is touched; then the present oto.ini is backed
 * up, and only after that is it replaced. A failure in an earlier step therefore leaves it as it
 * was.
 */
#include "banktools/autooto.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "audio/wav.h"
#include "core/atomic_file.h"
#include "core/encoding.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/text.h"

namespace tv {

namespace {

namespace fs = std::filesystem;

// Consonant length by the first hiragana of a syllable.
const std::map<char32_t, double>& kanaConsonant() {
  // Built on the first call and shared afterwards. Each row gives one length to all its
  // characters, and a character listed twice would take the length of the later row.
  static const std::map<char32_t, double> table = [] {
    const std::pair<double, std::u32string_view> rows[] = {
        {25, U"あいうえおぁぃぅぇぉ"},
        {35, U"らりるれろ"},
        {40, U"やゆよゃゅょわゐゑをゎ"},
        {50, U"がぎぐげごだでどばびぶべぼゔ"},
        {55, U"かきくけこゕゖたてとなにぬねのぱぴぷぺぽ"},
        {60, U"まみむめもん"},
        {65, U"じぢづ"},
        {70, U"はひへほ"},
        {75, U"ざずぜぞちつ"},
        {80, U"ふ"},
        {90, U"さすせそ"},
        {95, U"し"},
    };
    std::map<char32_t, double> t;
    for (const auto& [ms, chars] : rows) {
      for (char32_t c : chars) t[c] = ms;
    }
    return t;
  }();
  return table;
}

// The keys are heads as otoPhonemeHead returns them, so "N" (60, the syllabic n) differs from "n"
// (55). Heads such as "ky" or "ry" have no row and come out as 0. std::less<> lets a string_view
// be looked up without making a string.
const std::map<std::string, double, std::less<>>& consonantTable() {
  static const std::map<std::string, double, std::less<>> table = {
      {"k", 55},  {"g", 50}, {"t", 55}, {"d", 50},  {"p", 55}, {"b", 50}, {"ts", 75},
      {"ch", 75}, {"j", 65}, {"s", 90}, {"sh", 95}, {"z", 75}, {"f", 80}, {"h", 70},
      {"m", 60},  {"n", 55}, {"y", 40}, {"w", 40},  {"r", 35}, {"a", 25}, {"i", 25},
      {"u", 25},  {"e", 25}, {"o", 25}, {"N", 60},
  };
  return table;
}

bool hasWavExtension(const fs::path& p) { return ToLowerAscii(p.extension().string()) == ".wav"; }

}  // namespace

// The result holds at least one alias, which AutoOto relies on when it takes front() and back().
// The name is split at its first underscore, and the second part counts only when it passes
// isRealRomaji: "か_2.wav" gives か alone.
std::vector<std::string> otoAliasesFromFile(std::string_view name) {
  // The extension starts at the last "." after the last separator.
  std::size_t sep = name.find_last_of("/\\");
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) {
    name = name.substr(0, dot);
  }
  if (HasPrefix(name, "\xEF\xBB\xBF")) name.remove_prefix(3);
  std::size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return {std::string(name)};
  std::vector<std::string> aliases = {std::string(name.substr(0, underscore))};
  std::string_view romaji = name.substr(underscore + 1);
  if (isRealRomaji(romaji)) aliases.emplace_back(romaji);
  return aliases;
}

bool isRealRomaji(std::string_view s) {
  if (s.empty() || s.size() > 4 || s == "long") return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Lower-cases and trims the alias, drops what follows a comma, then tries the listed heads before
// falling back to one letter, so "tsu" gives "ts" and not "t".
std::string otoPhonemeHead(std::string_view alias) {
  std::string a = ToLowerAscii(TrimSpace(alias));
  if (std::size_t comma = a.find(','); comma != std::string::npos) {
    a = std::string(TrimSpace(std::string_view(a).substr(0, comma)));
  }
  for (const char* prefix :
       {"sh", "ch", "ts", "dz", "ky", "gy", "ny", "hy", "by", "py", "my", "ry", "j"}) {
    if (HasPrefix(a, prefix)) return prefix;
  }
  if (a.empty()) return "a";
  // Only a lone n is the syllabic one; "na" goes on to the next line and gives "n".
  if (a == "n" || a == "ん") return "N";
  // This takes one byte, not one character. For other kana it is a fragment that no table row
  // matches, so otoConsonantMs answers 0.
  return a.substr(0, 1);
}

double otoConsonantForKana(char32_t r) {
  auto it = kanaConsonant().find(r);
  return it == kanaConsonant().end() ? 0 : it->second;
}

double otoConsonantMs(std::string_view head) {
  auto it = consonantTable().find(head);
  return it == consonantTable().end() ? 0 : it->second;
}

// Measures the level in windows of 10 ms (441 samples at 44 100 Hz, never fewer than 16) and
// returns the start of the first loud window and the end of the last. The end is never above the
// length, so callers may subtract it from the size. Empty input gives {0, 0}, and near-silence
// gives the whole range up to the last index.
std::pair<std::size_t, std::size_t> detectOnsetEnd(std::span<const double> x, int sr) {
  const std::size_t len = x.size();
  if (len == 0) return {0, 0};
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  if (peak < 1e-5) return {0, len - 1};
  const std::size_t win = std::max(16, sr / 100);
  const std::size_t frames = len / win + 1;
  std::vector<double> level(frames, 0.0);
  for (std::size_t f = 0; f < frames; ++f) {
    std::size_t a = f * win, b = std::min(len, a + win);
    // When the length is a multiple of the window, the last frame has no samples; it keeps level 0
    // instead of dividing by zero.
    if (a >= b) continue;
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += x[i] * x[i];
    level[f] = std::sqrt(sum / static_cast<double>(b - a));
  }
  double env_peak = *std::max_element(level.begin(), level.end());
  if (env_peak < 1e-6) return {0, len - 1};
  std::size_t on = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    // The loudest frame passes this test and the one below, so both loops find a frame. The end
    // uses the lower limit, 3 % against 5 %, so that a fading voice is not cut early.
    if (level[f] > 0.05 * env_peak) {
      on = f;
      break;
    }
  }
  std::size_t off = 0;
  // The index is unsigned, so it starts one past the last frame and is lowered inside the
  // condition; frame 0 is still examined and the loop ends without wrapping.
  for (std::size_t f = std::min(len / win, frames - 1) + 1; f-- > 0;) {
    if (level[f] > 0.03 * env_peak) {
      off = f;
      break;
    }
  }
  return {win * on, std::min(len, win * (off + 1))};
}

Result<std::string> encodeShiftJIS(std::string_view s) { return UTF8ToShiftJIS(s); }

namespace {

// Keeps the oto.ini about to be replaced as oto.ini.bak, unless it is what is about to be
// written (a second run must not replace the hand-tuned copy kept by the first). An oto.ini
// that cannot be read as a file is never written through.
Status keepPrevious(const std::string& path, const std::string& replacement) {
  std::error_code ec;
  // symlink_status does not follow links, so a link counts as present even if its target is gone.
  // It then has to pass the read below, and a failed read stops AutoOto before it writes.
  if (!fs::exists(fs::symlink_status(path, ec))) return Ok();
  auto previous = ReadFileBytes(path, kBankTextFileLimit);
  if (!previous) return previous.error();
  if (*previous == replacement) return Ok();
  return WriteFileAtomic(path + ".bak", *previous);
}

}  // namespace

Result<FileBatch> AutoOto(const std::string& bankDir, bool verbose) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(bankDir, ec);
  if (ec) return Error(fmt::format("open {}: {}", bankDir, ToLowerAscii(ec.message())));
  for (const auto& entry : it) {
    std::error_code dir_ec;
    if (entry.is_directory(dir_ec)) continue;
    if (hasWavExtension(entry.path())) names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting makes repeated runs give the same bytes, which
  // keepPrevious compares.
  std::sort(names.begin(), names.end());
  if (names.empty()) return Error(fmt::format("目录里没有 wav: {}", bankDir));

  std::vector<OtoLine> lines;
  double total_sec = 0, sum_off_ms = 0, sum_trail_ms = 0;
  int files_read = 0;
  FileBatch batch;
  batch.files = static_cast<int>(names.size());
  for (const std::string& name : names) {
    auto wav = ReadWAV((fs::path(bankDir) / name).string());
    if (!wav) {
      Log("  跳过 {}: {}", name, wav.error().text());
      batch.Fail(name, wav.error());
      continue;
    }
    const int rate = static_cast<int>(wav->SampleRate);
    const std::vector<double>& mono = wav->Mono;
    auto [start, end] = detectOnsetEnd(mono, rate);
    auto aliases = otoAliasesFromFile(name);
    double cons = 0;
    // The first kana decides if it is listed, then the romaji head of the last alias, then 45 ms.
    // "か_ka.wav" stops at か with 55, while "kya.wav" finds neither k nor "ky" and gets 45.
    if (auto first = DecodeUtf8(aliases.front()); !first.empty()) {
      cons = otoConsonantForKana(first.front());
    }
    if (cons == 0) cons = otoConsonantMs(otoPhonemeHead(aliases.back()));
    if (cons == 0) cons = 45;
    const double rate_d = rate > 0 ? rate : 1;
    // The region opens 15 ms before the detected onset, but not before the file starts: an onset
    // at 200 ms gives 185.
    double off_ms = std::max(0.0, static_cast<double>(start) / rate_d * 1000 - 15);
    double trail_ms = static_cast<double>(mono.size() - end) / rate_d * 1000;
    // Cuts 20 ms more than the trailing silence, so 300 ms of silence gives -320. The minus sign
    // is part of the format, not a length below zero.
    double cut_ms = -(20 + trail_ms);
    double pre = 0.85 * cons;
    // A vowel's 25 ms would give an overlap of 10, raised here to 12. The longest table value, 95
    // ms, gives 38, so the upper bound matters only for longer entries.
    double ov = std::clamp(0.4 * cons, 12.0, 50.0);
    for (const std::string& alias : aliases)
      lines.push_back({name, alias, off_ms, cons, cut_ms, pre, ov});
    total_sec += static_cast<double>(mono.size()) / rate_d;
    sum_off_ms += off_ms;
    sum_trail_ms += trail_ms;
    ++files_read;
  }

  // With no line to write, the folder's oto.ini (perhaps tuned by hand) stays as it is.
  if (lines.empty())
    return Error::Wrap("没有生成任何条目，oto.ini 未改动: ", batch.Outcome().error());
  std::string text;
  for (const OtoLine& l : lines) {
    text += fmt::format("{}={},{:.1f},{:.1f},{:.1f},{:.1f},{:.1f}\r\n", l.File, l.Alias, l.Off,
                        l.Cons, l.Cut, l.Pre, l.Ov);
  }
  auto encoded = encodeShiftJIS(text);
  if (!encoded) return Error::Wrap("oto.ini 编码转换失败: ", encoded.error());
  // Replacing the file atomically keeps the old oto.ini when the write fails.
  const std::string path = (fs::path(bankDir) / "oto.ini").string();
  if (Status st = keepPrevious(path, *encoded); !st) {
    return Error::Wrap("保留原 oto.ini 失败，未改动: ", st.error());
  }
  if (Status st = WriteFileAtomic(path, *encoded); !st) return st.error();
  if (verbose) {
    Log("已生成 {}", path);
    Log("  {} 个音节，总时长 {:.1f} 秒", lines.size(), total_sec);
    double files = std::max(files_read, 1);
    Log("  平均裁掉开头 {:.0f} ms / 结尾 {:.0f} ms", sum_off_ms / files, sum_trail_ms / files);
  }
  // Counts lines, not files: a WAV with a kana and a romaji alias adds two.
  batch.written = static_cast<int>(lines.size());
  return batch;
}

}  // namespace tv
