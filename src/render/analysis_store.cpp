#include "render/analysis_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "core/atomic_file.h"
#include "core/file_io.h"

namespace fs = std::filesystem;

namespace tv {

namespace {

constexpr const char* kExtension = ".tvns";
// A sample of several minutes; anything larger is neither written nor read.
constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;

std::mutex storeMu;
std::string storeFolder;
uint64_t storeLimit = 0;
std::optional<uint64_t> storeBytes;  // the folder's total, counted on first use
AnalysisStoreCounts storeCounts;

std::string pathFor(const std::string& folder, const world::NoteSourceKey& key) {
  return (fs::path(folder) / (key.Stem() + kExtension)).string();
}

struct StoredFile {
  fs::path path;
  fs::file_time_type used;
  uint64_t bytes;
};

std::vector<StoredFile> listStore(const std::string& folder) {
  std::vector<StoredFile> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != kExtension || !it->is_regular_file(ec)) continue;
    auto size = it->file_size(ec);
    auto used = it->last_write_time(ec);
    if (!ec) files.push_back({it->path(), used, size});
  }
  return files;
}

// Called with storeMu held: counts the folder once, then removes the least recently used
// files while the total is over the bound, down to three quarters of it.
void keepWithinBound(const std::string& folder, uint64_t added) {
  if (!storeBytes) {
    uint64_t total = 0;
    for (const StoredFile& f : listStore(folder)) total += f.bytes;
    storeBytes = total;
  } else {
    *storeBytes += added;
  }
  if (*storeBytes <= storeLimit) return;
  std::vector<StoredFile> files = listStore(folder);
  std::sort(files.begin(), files.end(),
            [](const StoredFile& a, const StoredFile& b) { return a.used < b.used; });
  uint64_t total = 0;
  for (const StoredFile& f : files) total += f.bytes;
  for (const StoredFile& f : files) {
    if (total <= storeLimit / 4 * 3) break;
    std::error_code ec;
    if (fs::remove(f.path, ec)) total -= f.bytes;
  }
  storeBytes = total;
}

}  // namespace

void SetAnalysisStoreFolder(std::string folder, uint64_t maxBytes) {
  std::lock_guard lock(storeMu);
  storeFolder = std::move(folder);
  storeLimit = maxBytes;
  storeBytes.reset();
}

std::shared_ptr<const world::NoteSource> LoadStoredAnalysis(const world::NoteSourceKey& key) {
  std::string folder;
  {
    std::lock_guard lock(storeMu);
    folder = storeFolder;
  }
  if (folder.empty()) return nullptr;
  const std::string path = pathFor(folder, key);
  auto bytes = ReadFileBytes(path, kMaxFileBytes);
  if (!bytes) {
    std::lock_guard lock(storeMu);
    ++storeCounts.misses;
    return nullptr;
  }
  auto decoded = world::DecodeNoteSource(*bytes, key);
  std::lock_guard lock(storeMu);
  if (!decoded) {
    ++storeCounts.rejected;
    return nullptr;
  }
  ++storeCounts.hits;
  // Marks the file as recently used, so the size bound removes others first.
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  return std::make_shared<const world::NoteSource>(std::move(*decoded));
}

void StoreAnalysis(const world::NoteSourceKey& key, const world::NoteSource& source) {
  std::string folder;
  {
    std::lock_guard lock(storeMu);
    folder = storeFolder;
  }
  if (folder.empty() || source.filters.Frames() == 0) return;
  const std::string bytes = world::EncodeNoteSource(source, key);
  if (bytes.size() > kMaxFileBytes || !MakeDirs(folder)) return;
  const std::string path = pathFor(folder, key);
  std::error_code ec;
  const uint64_t replaced = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
  // The store only saves time: a copy lost in a crash is analysed again.
  if (!WriteFileAtomic(path, bytes, 0644, FlushToDisk::No)) return;
  std::lock_guard lock(storeMu);
  ++storeCounts.stored;
  keepWithinBound(folder, bytes.size() - std::min<uint64_t>(replaced, bytes.size()));
}

AnalysisStoreCounts AnalysisStoreStats() {
  std::lock_guard lock(storeMu);
  return storeCounts;
}

void ResetAnalysisStoreStats() {
  std::lock_guard lock(storeMu);
  storeCounts = {};
}

}  // namespace tv
