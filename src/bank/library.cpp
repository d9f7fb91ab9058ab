/*
 * Finds voicebanks on disk and describes them. One test decides from the presence and size of a
 * few files whether a folder is a bank, and scanning, searching and path lookup rely on it. A scan
 * covers the root and one level below and reads each hit to fill its record; the search goes
 * deeper and keeps the best score from entry counts alone. The registered DiffSinger reader is
 * shared state and must be set before a scan if those banks are to be listed.
 */
#include "bank/library.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "bank/fs_util.h"
#include "bank/voicebank.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/settings.h"

namespace fs = std::filesystem;

namespace tv {

namespace {

// Atomic, so registering and scanning may happen on different threads; null until a reader is set.
std::atomic<DiffSingerCounter> dsCounter{nullptr};

// Subfolders of dir in name order; links to folders count.
std::vector<fs::path> subfolders(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A folder that cannot be opened yields an empty range, so callers see no subfolders rather than
  // an exception.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code typeEc;
    if (e.is_directory(typeEc)) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A bank that cannot be read is passed over with one log line; the scan goes on.
bool listBank(const std::string& folder, std::vector<BankInfo>& out) {
  BankInfo info;
  info.Dir = folder;
  info.Art = DetectBankArt(folder);
  std::error_code ec;
  fs::path ds = fs::path(folder) / "dsconfig.yaml";
  // dsconfig.yaml decides the kind by being there, whatever its size, so a folder that also has
  // oto.ini is treated as DiffSinger.
  if (fs::exists(ds, ec) && !fs::is_directory(ds, ec)) {
    DiffSingerCounter counter = dsCounter.load();
    if (!counter) return false;
    auto phonemes = counter(folder);
    if (!phonemes) {
      Log("跳过声库 {}: {}", folder, phonemes.error().text());
      return false;
    }
    info.Kind = "DiffSinger";
    info.Count = *phonemes;
    info.Name = info.Art.Name.empty() ? pathBase(folder) : info.Art.Name;
  } else {
    auto bank = LoadVoicebank(folder, BankLoad::Listing);
    if (!bank) {
      Log("跳过声库 {}: {}", folder, bank.error().text());
      return false;
    }
    info.Kind = "UTAU";
    info.Aliases = AliasKindName((*bank)->Kind);
    info.Count = static_cast<int>((*bank)->Entries.size());
    info.Name = info.Art.Name.empty() ? (*bank)->Name : info.Art.Name;
  }
  out.push_back(std::move(info));
  return true;
}

void findBest(const fs::path& dir, int depth, int& bestScore, std::string& best) {
  if (depth > 3) return;
  std::error_code ec;
  std::vector<fs::path> subs;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code typeEc;
    // Links are not followed, so a link back to a parent cannot lead the search round in circles.
    if (e.is_directory(typeEc) && !e.is_symlink(typeEc)) subs.push_back(e.path());
  }
  std::sort(subs.begin(), subs.end());
  for (const fs::path& sub : subs) {
    if (IsBankDir(sub.string())) {
      int count = std::max(otoEntryCount(sub.string()), 1);
      // Size counts a tenth and each level down costs 100: 50 entries at depth 1 score 5 - 100 +
      // 1000 = 905, while 2000 entries at depth 2 score 200 - 200 + 1000 = 1000 and win. Equal
      // scores keep the one found first.
      int score = count / 10 - 100 * depth + 1000;
      if (best.empty() || score > bestScore) {
        bestScore = score;
        best = sub.string();
      }
    }
    // A bank is searched too, so a much larger one nested inside it can still win.
    findBest(sub, depth + 1, bestScore, best);
  }
}

// Last element of a stored path, which may come from Windows with backslashes.
std::string storedBase(std::string p) {
  std::replace(p.begin(), p.end(), '\\', '/');
  return pathBase(p);
}

std::string storedParent(std::string p) {
  std::replace(p.begin(), p.end(), '\\', '/');
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

std::string BankRoot() {
  std::string dir = AppSettings().VoicebankDir.get();
  return dir.empty() ? "voicebanks" : dir;
}

void SetDiffSingerCounter(DiffSingerCounter counter) { dsCounter.store(counter); }

bool nonEmptyFile(const std::string& p, long minSize) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return false;
  uintmax_t size = fs::file_size(p, ec);
  return !ec && size >= static_cast<uintmax_t>(minSize);
}

bool IsBankDir(const std::string& dir) {
  if (nonEmptyFile((fs::path(dir) / "dsconfig.yaml").string(), 8) ||
      nonEmptyFile((fs::path(dir) / "oto.ini").string(), 16)) {
    return true;
  }
  if (!nonEmptyFile((fs::path(dir) / "prefix.map").string(), 1)) return false;
  for (const fs::path& sub : subfolders(dir)) {
    if (nonEmptyFile((sub / "oto.ini").string(), 16)) return true;
  }
  return false;
}

std::vector<BankInfo> ScanVoicebanksIn(const std::string& root) {
  fs::path dir = root.empty() ? "voicebanks" : root;
  std::vector<BankInfo> out;
  for (const fs::path& entry : subfolders(dir)) {
    if (IsBankDir(entry.string())) {
      listBank(entry.string(), out);
      // A bank's own subfolders are not scanned, so its pitch folders do not show up as separate
      // banks.
      continue;
    }
    for (const fs::path& sub : subfolders(entry)) {
      if (IsBankDir(sub.string())) listBank(sub.string(), out);
    }
  }
  // Stable, so banks with the same name stay in the path order of the walk.
  std::stable_sort(out.begin(), out.end(),
                   [](const BankInfo& a, const BankInfo& b) { return a.Name < b.Name; });
  return out;
}

std::vector<BankInfo> ScanVoicebanks() { return ScanVoicebanksIn(BankRoot()); }

std::string ResolveBankPath(const std::string& p) {
  if (p.empty()) return "";
  std::error_code ec;
  if (fs::exists(p, ec)) return p;
  std::string base = storedBase(p);
  fs::path byName = fs::path("voicebanks") / base;
  if (IsBankDir(byName.string())) return byName.string();
  // A stored "D:\songs\group\teto" has base teto and parent name group, so this tries
  // voicebanks/group/teto after voicebanks/teto has failed.
  fs::path byGroup = fs::path("voicebanks") / storedBase(storedParent(p)) / base;
  if (IsBankDir(byGroup.string())) return byGroup.string();
  return p;
}

std::string FindBankRoot(const std::string& dir) {
  if (IsBankDir(dir)) return dir;
  int bestScore = 0;
  std::string best;
  findBest(dir, 1, bestScore, best);
  return best;
}

int otoEntryCount(const std::string& dir) {
  auto raw = ReadFileBytes((fs::path(dir) / "oto.ini").string(), kBankTextFileLimit);
  if (!raw) return 0;
  int count = 0;
  size_t start = 0;
  const std::string& text = *raw;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.find('=') != std::string_view::npos && line.find(',') != std::string_view::npos) {
      ++count;
    }
    // When the last line has no newline, end is the text size, so start passes it and the loop
    // stops.
    start = end + 1;
  }
  return count;
}

}  // namespace tv
