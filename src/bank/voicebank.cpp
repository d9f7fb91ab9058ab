#include "bank/voicebank.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

#include "audio/f0.h"
#include "audio/wav.h"
#include "bank/fs_util.h"
#include "core/file_io.h"
#include "bank/lower.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace tv {

namespace {

std::string_view baseName(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Milliseconds to a sample index at 44 100 Hz, truncated toward zero; values that do not fit
// (including NaN from a malformed oto line) saturate instead of overflowing.
int64_t msToSamples(double ms) {
  double v = ms / 1000.0 * kBankSampleRate;
  if (std::isnan(v)) return 0;
  if (v >= 9e18) return INT64_MAX;
  if (v <= -9e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Lower-cased names of the entries of dir, listed once for scoring many oto lines.
class FolderIndex {
 public:
  explicit FolderIndex(std::string dir) : dir_(std::move(dir)) {}
  bool contains(std::string_view name) {
    if (!listed_) {
      listed_ = true;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir_, ec)) {
        names_.insert(ToLowerText(e.path().filename().string()));
      }
    }
    return names_.contains(ToLowerText(baseName(name)));
  }

 private:
  std::string dir_;
  bool listed_ = false;
  std::set<std::string> names_;
};

// Only regular files are read: a name in oto.ini that leads to a device or a pipe would
// otherwise never finish reading.
Result<WavData> readSampleFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return Error("not a regular file: " + path.string());
  return ReadWAV(path);
}

// Where the oto.ini of dir is, and the folder that becomes the bank folder.
struct OtoLocation {
  fs::path oto;
  std::string bankDir;
};

Result<OtoLocation> findOto(const std::string& dir) {
  std::error_code ec;
  for (const char* name : {"oto.ini", "OTO.INI"}) {
    fs::path p = fs::path(dir) / name;
    if (fs::exists(p, ec)) return OtoLocation{p, dir};
  }
  std::vector<fs::path> subdirs;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code typeEc;
    if (e.is_directory(typeEc)) subdirs.push_back(e.path());
  }
  std::sort(subdirs.begin(), subdirs.end());
  for (const fs::path& sub : subdirs) {
    fs::path p = sub / "oto.ini";
    if (fs::exists(p, ec)) return OtoLocation{p, sub.string()};
  }
  return Error("这个目录里没有 oto.ini：" + dir);
}

// name= of character.txt, when it has such a line.
std::optional<std::string> characterName(const std::string& bankDir) {
  auto raw = ReadFileBytes((fs::path(bankDir) / "character.txt").string());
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
  std::string want = ToLowerText(baseName(name));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (ToLowerText(e.path().filename().string()) == want) return e.path().string();
  }
  return "";
}

Voicebank::Voicebank(std::string dir, std::string name, ParsedOto oto)
    : Dir(std::move(dir)),
      Name(std::move(name)),
      Entries(std::move(oto.entries)),
      order(std::move(oto.order)) {}

std::string Voicebank::findFile(std::string_view name) const { return findFileIn(Dir, name); }

const OtoEntry* Voicebank::entry(const std::string& key) const {
  auto it = Entries.find(key);
  return it == Entries.end() ? nullptr : &it->second;
}

Voicebank::Samples Voicebank::fileSamples(const OtoEntry& e) {
  std::string key = ToLowerText(e.File);
  {
    std::lock_guard lock(mu);
    auto it = files.find(key);
    if (it != files.end()) return it->second;
  }
  // Decode outside the lock; when two threads race for one file, the first store wins and
  // both hand out the same data.
  auto wav = readSampleFile(bankFilePath(Dir, e.File));
  if (!wav) {
    std::string found = findFile(e.File);
    if (!found.empty()) wav = readSampleFile(found);
  }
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
  std::string key = ToLowerText(e.File);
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
    const OtoEntry* e = entry(ToLowerText(order[i]));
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

Result<std::shared_ptr<Voicebank>> LoadVoicebank(const std::string& dir) {
  auto where = findOto(dir);
  if (!where) return where.error();
  auto raw = ReadFileBytes(where->oto.string());
  if (!raw) return raw.error();
  const std::string& bankDir = where->bankDir;

  FolderIndex folder(bankDir);
  ParsedOto best;
  long bestScore = -1;
  for (const std::string& text : decodeCandidates(*raw)) {
    ParsedOto parsed = parseOto(text);
    if (parsed.entries.empty()) continue;
    long exist = 0;
    for (const auto& [key, e] : parsed.entries) {
      std::error_code ec;
      if (fs::exists(bankFilePath(bankDir, e.File), ec) || folder.contains(e.File)) ++exist;
    }
    long score = static_cast<long>(parsed.entries.size()) + 100000 * exist;
    if (score > bestScore) {
      bestScore = score;
      best = std::move(parsed);
    }
  }
  if (bestScore < 0) return Error("oto.ini 里没有可用条目");

  auto bank = std::make_shared<Voicebank>(bankDir, pathBase(bankDir), std::move(best));
  if (auto name = characterName(bankDir)) bank->Name = *name;
  bank->BasePitch = bank->estimateBasePitch();
  return bank;
}

}  // namespace tv
