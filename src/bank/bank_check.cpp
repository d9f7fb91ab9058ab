/*
 * Compares the lines of a UTAU bank's oto.ini files with the recordings they name, and turns the
 * result into a report or into corrected copies. Both entry points read the files, merge them into
 * one bank and run the same review, so what the report complains about and what the fix changes
 * come from the same tests. The review of an entry is stored under its folder and line number,
 * which is how the fix finds the text line again. The report needs the bank's prefixes and alias
 * kind set before coverage is judged; the fix needs neither.
 */
#include "bank/bank_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "audio/wav.h"
#include "bank/bank_coverage.h"
#include "bank/fs_util.h"
#include "bank/lower.h"
#include "bank/oto_files.h"
#include "bank/voicebank.h"
#include "core/atomic_file.h"
#include "core/encoding.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace tv {

namespace {

// Below this a cut-off leaves too little: the sample then plays to the end of the file.
constexpr double kMinRegionMs = 50;

// What one oto line would need to sound as written, and its fix.
struct EntryReview {
  bool drop = false;     // its recording is missing, unreadable or outside the bank
  bool changed = false;  // fixed holds clamped values
  // Starts as a copy of the entry. The timing tests correct it step by step and read the values
  // already corrected.
  OtoEntry fixed;
};

// One oto.ini as the check reads it.
struct CheckedFile {
  OtoLocation where;
  // The directory on disk that is listed when looking for unused recordings; where.folder is the
  // name within the bank, empty for its root.
  std::string folderDir;
  // Keeps the raw text beside the parsed entries, since the fix copies untouched lines from it.
  OtoFile file;
};

// Length in ms of each recording, read once; -1 when it cannot be read (error kept).
struct RecordingLengths {
  // Keyed by path. Failures are stored as well, so a broken file named by many lines is opened
  // once.
  std::map<std::string, std::pair<double, std::string>> byPath;

  std::pair<double, std::string> of(const fs::path& path) {
    auto it = byPath.find(path.string());
    if (it != byPath.end()) return it->second;
    auto wav = ReadWAV(path);
    // The length stays -1 unless it can be computed below; callers take a negative length as
    // unreadable.
    std::pair<double, std::string> got{-1, wav ? "" : wav.error().text()};
    // A file that parses but has no usable sample rate would cause a division by zero, so it
    // counts as unreadable with a message of its own.
    if (wav && wav->SampleRate > 0) {
      // Samples times 1000 over the rate: 13230 samples at 44100 Hz are 300 ms.
      got.first =
          static_cast<double>(wav->Mono.size()) * 1000 / static_cast<double>(wav->SampleRate);
    } else if (wav) {
      got.second = "采样率无效";
    }
    return byPath.emplace(path.string(), got).first->second;
  }
};

// Six significant digits without trailing zeros, so 150.0 prints as 150. The messages and the
// rewritten oto lines share this form.
std::string ms(double v) { return fmt::format("{:g}", v); }

std::string lineRef(const std::string& folder, int line) {
  std::string file = folder.empty() ? "oto.ini" : folder + "/oto.ini";
  return fmt::format("{} 第 {} 行", file, line);
}

// Checks the entry against its recording's length; fills the fix.
void reviewTiming(BankCheck& check, const OtoEntry& e, double lengthMs, EntryReview& review) {
  const std::string where = lineRef(e.Folder, e.Line) + ": 别名 " + e.Alias;
  // The order of the steps matters: the offset is settled first, then the end of the region, and
  // the preutterance and overlap limits are derived from both.
  OtoEntry& f = review.fixed;
  // Written as a negated range so that NaN, which fails both comparisons, is caught too. An offset
  // equal to the length is outside.
  if (!(e.Offset >= 0 && e.Offset < lengthMs)) {
    check.Add(FindingLevel::Error, "offset-outside",
              fmt::format("{} 的偏移 {} ms 超出录音（{} ms）", where, ms(e.Offset), ms(lengthMs)));
    // Negative or NaN becomes 0. One past the end moves to 100 ms before it, or to 0 in a shorter
    // recording: 400 in a 300 ms file becomes 200.
    f.Offset = e.Offset < 0 || std::isnan(e.Offset) ? 0 : std::max(0.0, lengthMs - 100);
    review.changed = true;
  }
  // A cut-off of 0 means the end of the file. Otherwise its size, whatever the sign, is counted
  // back from the end: -100 in 300 ms gives 200.
  double end = e.Cutoff == 0 ? lengthMs : lengthMs - std::fabs(e.Cutoff);
  // More than 50 ms must remain after the corrected offset. With offset 50 and cut-off -280 in 300
  // ms the end is 20, far below the 100 it has to exceed. A NaN cut-off lands here as well.
  if (e.Cutoff != 0 && !(end > f.Offset + kMinRegionMs)) {
    // When the offset has just been moved, the short region may be a result of that move, and the
    // offset is already reported. For offset 400 and cut-off -100 in 300 ms both offset and end
    // become 200, so the cut-off is cleared without a second finding.
    if (f.Offset == e.Offset) {
      check.Add(FindingLevel::Error, "cutoff-outside",
                fmt::format("{} 的截止 {} ms 超出录音：偏移之后剩不到 {} ms，会一直播到文件末尾",
                            where, ms(e.Cutoff), ms(kMinRegionMs)));
    }
    f.Cutoff = 0;
    end = lengthMs;
    review.changed = true;
  } else if (f.Offset + e.Consonant > end) {
    check.Add(FindingLevel::Error, "cutoff-before-consonant",
              fmt::format("{} 的截止位置 {} ms 在辅音结束 {} ms 之前", where, ms(end),
                          ms(e.Offset + e.Consonant)));
    // Shortened to reach exactly the end: offset 50 and consonant 200 with the end at 200 leave
    // 150.
    f.Consonant = end - f.Offset;
    review.changed = true;
  }
  // Not negative after the corrections above, which std::clamp relies on: its lower bound must not
  // exceed the upper one.
  const double span = end - f.Offset;
  if (!(e.Preutter >= 0 && e.Preutter <= span)) {
    check.Add(
        FindingLevel::Error, "preutter-outside",
        fmt::format("{} 的先行发声 {} ms 超出条目（0–{} ms）", where, ms(e.Preutter), ms(span)));
    // NaN is replaced first because std::clamp would pass it through. With a span of 150, 500
    // becomes 150 and -10 becomes 0.
    f.Preutter = std::clamp(std::isnan(e.Preutter) ? 0 : e.Preutter, 0.0, span);
    review.changed = true;
  }
  // An overlap may be negative and reach back before the offset, but not before the start of the
  // recording: with offset 50, -80 is too far and becomes -50.
  if (!(f.Offset + e.Overlap >= 0 && e.Overlap <= span)) {
    check.Add(FindingLevel::Error, "overlap-outside",
              fmt::format("{} 的重叠 {} ms 超出录音或条目（{}–{} ms）", where, ms(e.Overlap),
                          ms(-f.Offset), ms(span)));
    f.Overlap = std::clamp(std::isnan(e.Overlap) ? 0 : e.Overlap, -f.Offset, span);
    review.changed = true;
  }
}

EntryReview reviewEntry(BankCheck& check, const Voicebank& bank, const OtoEntry& e,
                        RecordingLengths& lengths) {
  // The file tests return at the first failure, so an entry that is dropped has one finding and no
  // timing complaints.
  EntryReview review;
  review.fixed = e;
  const std::string where = lineRef(e.Folder, e.Line) + ": 别名 " + e.Alias;
  // The file name in a line is relative to the folder of its oto.ini, so the folder goes in front
  // before the path is tested against the bank.
  const std::string nameInBank = e.Folder.empty() ? e.File : e.Folder + "/" + e.File;
  // Tested before the file is looked up, so a name leading out of the bank is neither searched for
  // nor opened.
  if (bankFileInside(bank.Dir, nameInBank).empty()) {
    check.Add(FindingLevel::Error, "file-outside",
              fmt::format("{} 的文件 {} 在声库文件夹之外", where, e.File));
    review.drop = true;
    return review;
  }
  fs::path path = bank.FilePath(e);
  if (path.empty()) {
    check.Add(FindingLevel::Error, "file-missing",
              fmt::format("{} 的文件 {} 不存在", where, e.File));
    review.drop = true;
    return review;
  }
  auto [lengthMs, error] = lengths.of(path);
  if (lengthMs < 0) {
    check.Add(FindingLevel::Error, "file-unreadable",
              fmt::format("{} 的文件 {} 读不出来: {}", where, e.File, error));
    review.drop = true;
    return review;
  }
  reviewTiming(check, e, lengthMs, review);
  return review;
}

void reportEncoding(BankCheck& check, const CheckedFile& f) {
  const std::string name = f.where.folder.empty() ? "oto.ini" : f.where.folder + "/oto.ini";
  const OtoFile& o = f.file;
  std::string how;
  // Scores are compared in two steps. The part above 100000 counts matching file names and the
  // rest separates equal counts: 300007 against 200090 is a clear win by one name, 200090 against
  // 200007 a narrow one. A negative runner-up means no other reading gave entries.
  if (o.runnerUp < 0) {
    how = "其他编码读不出条目";
  } else if (o.score / 100000 > o.runnerUp / 100000) {
    how = fmt::format("明显胜出：比其他读法多对上 {} 个文件名",
                      o.score / 100000 - o.runnerUp / 100000);
  } else if (o.score > o.runnerUp) {
    how = "勉强胜出：对上的文件名一样多";
  } else {
    how = "与其他读法打平，按 UTF-8、Shift-JIS、GBK 的顺序选定";
  }
  check.Add(FindingLevel::Info, "encoding",
            fmt::format("{}: 编码 {}（{}）", name, o.encoding.empty() ? "—" : o.encoding, how));
}

// WAV files of a folder that no line of its oto.ini names.
void reportUnused(BankCheck& check, const CheckedFile& f) {
  std::set<std::string> used;
  // The names from oto.ini and those from the disk pass through the same AliasKey, so they compare
  // alike; backslashes are unified first.
  auto normalised = [](std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return AliasKey(name);
  };
  for (const auto& [key, e] : f.file.parsed.entries) used.insert(normalised(e.File));
  // A duplicate line does not sing, but its recording is still named and must not be reported as
  // unused.
  for (const OtoDuplicate& d : f.file.parsed.duplicates) used.insert(normalised(d.File));
  std::vector<std::string> unused;
  std::error_code ec;
  // Lists this folder without its subfolders. One that cannot be opened yields no names instead of
  // an exception.
  for (const auto& e : fs::directory_iterator(f.folderDir, ec)) {
    std::error_code typeEc;
    if (!e.is_regular_file(typeEc)) continue;
    std::string name = e.path().filename().string();
    if (ToLowerAscii(fs::path(name).extension().string()) != ".wav") continue;
    if (!used.contains(AliasKey(name))) unused.push_back(name);
  }
  // Directory order is unspecified; sorting keeps the report the same from run to run.
  std::sort(unused.begin(), unused.end());
  const std::string folder = f.where.folder.empty() ? "." : f.where.folder;
  for (const std::string& name : unused) {
    check.Add(FindingLevel::Warning, "wav-unused",
              fmt::format("{}/{}: 没有条目使用这个录音", folder, name));
  }
}

struct ReadBank {
  std::string dir;
  std::vector<CheckedFile> files;
  ParsedOto all;  // merged as LoadVoicebank merges them
};

// Fails when the search for oto.ini files fails. A single file that cannot be read becomes a
// finding and the others still load.
Result<ReadBank> readBank(BankCheck& check, const std::string& dir) {
  auto layout = findOtoFiles(dir);
  if (!layout) return layout.error();
  ReadBank out;
  out.dir = layout->dir;
  for (const OtoLocation& where : layout->otos) {
    std::string folderDir = otoFolderDir(out.dir, where.folder);
    auto file = readOtoFile(where.path, folderDir);
    if (!file) {
      check.Add(FindingLevel::Error, "oto-unreadable",
                fmt::format("{}: 读不出来: {}", where.path, file.error().text()));
      continue;
    }
    // Has to come before the next statement, which moves the parsed file away.
    mergeOto(out.all, file->parsed, where.folder);
    out.files.push_back({where, std::move(folderDir), std::move(*file)});
  }
  return out;
}

// Every entry that sings, reviewed, by (folder, line).
using Reviews = std::map<std::pair<std::string, int>, EntryReview>;

Reviews reviewAll(BankCheck& check, const ReadBank& read, const Voicebank& bank) {
  Reviews reviews;
  // Shared by the whole run, so entries using the same recording cost one read.
  RecordingLengths lengths;
  // Walks the aliases in their stored order, which gives the findings that order too, whereas the
  // map of entries has its own.
  for (const std::string& alias : read.all.order) {
    const OtoEntry& e = read.all.entries.at(AliasKey(alias));
    reviews[{e.Folder, e.Line}] = reviewEntry(check, bank, e, lengths);
  }
  return reviews;
}

std::string otoLine(const OtoEntry& e) {
  return fmt::format("{}={},{},{},{},{},{}", e.File, e.Alias, ms(e.Offset), ms(e.Consonant),
                     ms(e.Cutoff), ms(e.Preutter), ms(e.Overlap));
}

}  // namespace

const char* FindingLevelName(FindingLevel level) {
  switch (level) {
    case FindingLevel::Error:
      return "错误";
    case FindingLevel::Warning:
      return "警告";
    case FindingLevel::Info:
      break;
  }
  return "信息";
}

std::vector<std::string> ReportLines(const BankCheck& check, size_t perKind) {
  // Both are ordered maps, so the closing lines about hidden findings come after the shown ones,
  // sorted by code.
  std::map<std::string, size_t> shown, hidden;
  std::vector<std::string> lines;
  for (const BankFinding& f : check.Findings) {
    // The count starts at 0 and is raised after the comparison, so exactly perKind findings of a
    // code pass; with perKind 0 they are all just counted.
    if (shown[f.Code]++ < perKind) {
      lines.push_back(fmt::format("[{}] {}", FindingLevelName(f.Level), f.Text));
    } else {
      ++hidden[f.Code];
    }
  }
  for (const auto& [code, n] : hidden)
    lines.push_back(fmt::format("……另有 {} 条同类问题（{}）", n, code));
  return lines;
}

int BankCheck::Count(FindingLevel level) const {
  return static_cast<int>(
      std::count_if(Findings.begin(), Findings.end(),
                    [level](const BankFinding& f) { return f.Level == level; }));
}

void BankCheck::Add(FindingLevel level, std::string code, std::string text) {
  Findings.push_back({level, std::move(code), std::move(text)});
}

Result<BankCheck> CheckUtauBank(const std::string& dir) {
  BankCheck check;
  check.Kind = "UTAU";
  auto read = readBank(check, dir);
  if (!read) return read.error();
  for (const CheckedFile& f : read->files) reportEncoding(check, f);
  // No early return: the steps below still run, so unused recordings are listed for an empty bank
  // too.
  if (read->all.entries.empty()) {
    check.Add(FindingLevel::Error, "no-entries", "oto.ini 里没有可用条目");
  }
  for (const OtoDuplicate& d : read->all.duplicates) {
    check.Add(FindingLevel::Warning, "alias-duplicate",
              fmt::format("{}: 别名 {} 已经定义过，这一行不会被使用", lineRef(d.Folder, d.Line),
                          d.Alias));
  }
  Voicebank bank(read->dir, pathBase(read->dir), read->all);
  PrefixMapFile prefixes = readBankPrefixMap(dir, read->dir);
  if (!prefixes.problem.empty()) check.Add(FindingLevel::Warning, "prefix-map", prefixes.problem);
  // Set before the aliases are classified, since the classification reads the prefixes, and the
  // coverage report gets the bank with both in place.
  bank.Prefixes = std::move(prefixes.notes);
  bank.Kind = ClassifyAliases(bank.Order(), bank.Prefixes);
  // The corrected values are ignored here; the call is made for the findings it adds.
  reviewAll(check, *read, bank);
  for (const CheckedFile& f : read->files) reportUnused(check, f);
  reportCoverage(check, bank);
  check.Summary = fmt::format("UTAU 声库 {}：{} 个 oto.ini，{} 个条目，{}", read->dir,
                              read->files.size(), bank.Entries.size(), AliasKindName(bank.Kind));
  return check;
}

Result<std::vector<std::string>> FixUtauBank(const std::string& dir) {
  // Takes the findings the review produces along the way; they are not returned.
  BankCheck check;
  auto read = readBank(check, dir);
  if (!read) return read.error();
  Voicebank bank(read->dir, pathBase(read->dir), read->all);
  Reviews reviews = reviewAll(check, *read, bank);
  std::vector<std::string> written;
  for (const CheckedFile& f : read->files) {
    std::vector<std::string> lines;
    bool any = false;
    // Counts every line of the split text from 1, comments and blank ones included, to match the
    // line numbers the parser stored.
    int lineNo = 0;
    for (std::string_view line : splitOtoLines(f.file.text)) {
      ++lineNo;
      auto it = reviews.find({f.where.folder, lineNo});
      // Lines without a review, such as comments and duplicates, are copied as they are, like
      // entries that need no change.
      if (it == reviews.end() || !(it->second.drop || it->second.changed)) {
        lines.emplace_back(line);
        continue;
      }
      any = true;
      if (it->second.drop) continue;
      // A line of a CRLF file still ends in its carriage return, which the rebuilt line has to get
      // back.
      std::string ending = !line.empty() && line.back() == '\r' ? "\r" : "";
      lines.push_back(otoLine(it->second.fixed) + ending);
    }
    std::string out = f.file.bom ? "\xEF\xBB\xBF" : "";
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    if (!any) continue;
    // Written back in the file's own encoding where it can be (UTAU itself reads Shift-JIS);
    // GBK files come back as UTF-8, which the encoding guess reads the same.
    if (f.file.encoding == "Shift-JIS") {
      // If the text cannot be expressed in Shift-JIS the UTF-8 form is written.
      if (auto sjis = UTF8ToShiftJIS(out)) out = std::move(*sjis);
    }
    std::string path = f.where.path + ".fixed";
    // A failed write ends the run with its error; .fixed files written before it stay on disk.
    if (Status s = WriteFileAtomic(path, out); !s) return s.error();
    written.push_back(path);
  }
  return written;
}

}  // namespace tv
