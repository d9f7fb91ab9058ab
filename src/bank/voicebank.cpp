#include "bank/voicebank.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "audio/f0.h"
#include "audio/wav.h"
#include "bank/fs_util.h"
#include "bank/lower.h"
#include "bank/oto_files.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace tv {

namespace {

// Milliseconds to a sample index at 44 100 Hz, truncated toward zero; values that do not fit
// (including NaN from a malformed oto line) saturate instead of overflowing.
int64_t msToSamples(double ms) {
  double v = ms / 1000.0 * kBankSampleRate;
  if (std::isnan(v)) return 0;
  if (v >= 9e18) return INT64_MAX;
  if (v <= -9e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Only regular files are read: a name in oto.ini that leads to a device or a pipe would
// otherwise never finish reading.
Result<WavData> readSampleFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return Error("not a regular file: " + path.string());
  return ReadWAV(path);
}

// name= of character.txt, when it has such a line.
std::optional<std::string> characterName(const std::string& bankDir) {
  auto raw = ReadFileBytes((fs::path(bankDir) / "character.txt").string(), kBankTextFileLimit);
  if (!raw) return std::nullopt;
  std::string text = bestJapaneseText(*raw);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (HasPrefix(ToLowerText(line), "name=")) return std::string(TrimSpace(line.substr(5)));
    start = end + 1;
  }
  return std::nullopt;
}

// The entry's file name as seen from the bank folder.
std::string nameInBank(const OtoEntry& e) {
  return e.Folder.empty() ? e.File : e.Folder + "/" + e.File;
}

// Entries whose file name leads out of the bank folder are dropped, with one log line: a bank
// must not sing (or read) recordings that lie elsewhere on the disk.
void dropEntriesOutside(ParsedOto& oto, const std::string& bankDir) {
  size_t dropped = 0;
  std::string first;
  for (auto it = oto.entries.begin(); it != oto.entries.end();) {
    if (!bankFileInside(bankDir, nameInBank(it->second)).empty()) {
      ++it;
      continue;
    }
    if (first.empty()) first = it->second.File;
    ++dropped;
    it = oto.entries.erase(it);
  }
  if (dropped == 0) return;
  std::erase_if(oto.order,
                [&](const std::string& alias) { return !oto.entries.contains(AliasKey(alias)); });
  Log("{}: 忽略 {} 个文件在声库目录之外的 oto.ini 条目（如 {}）", bankDir, dropped, first);
}

}  // namespace

fs::path bankFilePath(const std::string& dir, std::string_view file) {
  std::string rel(file);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  // Joined as text: a name starting with "/" stays below the bank folder.
  return fs::path(dir + "/" + rel);
}

fs::path bankFileInside(const std::string& dir, std::string_view file) {
  fs::path p = bankFilePath(dir, file).lexically_normal();
  fs::path rel = p.lexically_relative(fs::path(dir).lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return {};
  return p;
}

std::string findFileIn(const std::string& dir, std::string_view name) {
  std::string want = AliasKey(fileBaseName(name));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (AliasKey(e.path().filename().string()) == want) return e.path().string();
  }
  return "";
}

Voicebank::Voicebank(std::string dir, std::string name, ParsedOto oto)
    : Dir(std::move(dir)),
      Name(std::move(name)),
      Entries(std::move(oto.entries)),
      order(std::move(oto.order)) {}

std::string Voicebank::findFile(std::string_view name) const { return findFileIn(Dir, name); }

std::string Voicebank::entryDir(const OtoEntry& e) const { return otoFolderDir(Dir, e.Folder); }

std::string Voicebank::fileKey(const OtoEntry& e) {
  return AliasKey(e.Folder.empty() ? e.File : e.Folder + "/" + e.File);
}

std::string Voicebank::SampleKey(const OtoEntry& e) const {
  return fmt::format("{}|{}|{}", bankFilePath(entryDir(e), e.File).string(), e.Offset, e.Cutoff);
}

const OtoEntry* Voicebank::entry(std::string_view alias) const {
  auto it = Entries.find(AliasKey(alias));
  return it == Entries.end() ? nullptr : &it->second;
}

fs::path Voicebank::FilePath(const OtoEntry& e) const {
  // A name leading out of the bank folder ("../x.wav") never reads what lies there.
  fs::path inside = bankFileInside(Dir, nameInBank(e));
  std::error_code ec;
  if (!inside.empty() && fs::exists(inside, ec)) return inside;
  std::string found = findFileIn(entryDir(e), e.File);
  return found.empty() ? fs::path() : fs::path(found);
}

Voicebank::Samples Voicebank::fileSamples(const OtoEntry& e) {
  std::string key = fileKey(e);
  {
    std::lock_guard lock(mu);
    auto it = files.find(key);
    if (it != files.end()) return it->second;
  }
  // Decode outside the lock; when two threads race for one file, the first store wins and
  // both hand out the same data.
  const fs::path path = FilePath(e);
  Result<WavData> wav =
      path.empty() ? Result<WavData>(Error("no such file: " + e.File)) : readSampleFile(path);
  std::vector<double> mono;
  if (wav) {
    mono = wav->SampleRate > 0 && wav->SampleRate != kBankSampleRate
               ? ResampleTo(wav->Mono, wav->SampleRate, kBankSampleRate)
               : std::move(wav->Mono);
  }
  auto samples = std::make_shared<const std::vector<double>>(std::move(mono));
  std::lock_guard lock(mu);
  return files.try_emplace(key, std::move(samples)).first->second;
}

std::span<const double> Voicebank::Sample(const OtoEntry& e) {
  Samples all = fileSamples(e);
  std::span<const double> samples(*all);  // the cache keeps the data alive
  if (samples.empty()) return {};
  int64_t n = static_cast<int64_t>(samples.size());
  int64_t start = std::max<int64_t>(msToSamples(e.Offset), 0);
  if (start >= n) return {};
  int64_t end = n;
  if (e.Cutoff != 0) {
    int64_t c = n - msToSamples(std::fabs(e.Cutoff));
    if (c > start + kBankSampleRate / 20) end = c;  // keep it only if over 50 ms remain
  }
  return samples.subspan(start, end - start);
}

double Voicebank::SampleF0(const OtoEntry& e) {
  std::string key = fileKey(e);
  {
    std::lock_guard lock(mu);
    auto it = f0Cache.find(key);
    if (it != f0Cache.end()) return it->second;
  }
  std::span<const double> samples = Sample(e);
  double f0 = samples.size() > 1024 ? EstimateF0(samples, kBankSampleRate) : 0;
  std::lock_guard lock(mu);
  return f0Cache.try_emplace(key, f0).first->second;
}

int Voicebank::estimateBasePitch() {
  if (order.empty()) return 60;
  size_t step = order.size() / 40 + 1;
  std::vector<double> pitches_hz;
  for (size_t i = 0; i < order.size() && pitches_hz.size() < 40; i += step) {
    const OtoEntry* e = entry(order[i]);
    if (!e) continue;
    std::span<const double> samples = Sample(*e);
    if (samples.size() < 2048) continue;
    double f0 = EstimateF0(samples, kBankSampleRate);
    if (f0 > 60 && f0 < 1000) pitches_hz.push_back(f0);
  }
  if (pitches_hz.size() < 3) return 60;
  std::sort(pitches_hz.begin(), pitches_hz.end());
  double median = pitches_hz[pitches_hz.size() / 2];
  return static_cast<int>(std::round(69 + 12 * std::log2(median / 440)));
}

std::pair<int, int> Voicebank::VCVStats() const {
  std::lock_guard lock(mu);
  return {vcvHits, headHits};
}

int Voicebank::PrefixHits() const {
  std::lock_guard lock(mu);
  return prefixHits;
}

Result<std::shared_ptr<Voicebank>> LoadVoicebank(const std::string& dir, BankLoad load) {
  auto layout = findOtoFiles(dir);
  if (!layout) return layout.error();
  const std::string& bankDir = layout->dir;

  ParsedOto all;
  for (const OtoLocation& where : layout->otos) {
    auto file = readOtoFile(where.path, otoFolderDir(bankDir, where.folder));
    if (!file) {
      if (where.folder.empty()) return file.error();
      Log("跳过 {}: {}", where.path, file.error().text());  // one broken pitch folder
      continue;
    }
    mergeOto(all, std::move(file->parsed), where.folder);
  }
  dropEntriesOutside(all, bankDir);
  if (all.entries.empty()) return Error("oto.ini 里没有可用条目");

  auto bank = std::make_shared<Voicebank>(bankDir, pathBase(bankDir), std::move(all));
  if (auto name = characterName(bankDir)) bank->Name = *name;
  PrefixMapFile prefixes = readBankPrefixMap(dir, bankDir);
  if (!prefixes.problem.empty()) Log("{}: {}", bankDir, prefixes.problem);
  bank->Prefixes = std::move(prefixes.notes);
  bank->Kind = ClassifyAliases(bank->Order(), bank->Prefixes);
  if (load == BankLoad::Full) bank->BasePitch = bank->estimateBasePitch();
  return bank;
}

}  // namespace tv
