// The built-in engine's analyses on disk, so the first render after a restart skips the
// analysis of every sample it has seen before. One file per sample and mode under the folder
// (cache/world/ of the working folder once start-up turns the store on; off by default, so
// library users and tests write nothing unless they ask). Files are named by the samples'
// hash and checked in full when read: a damaged, foreign or outdated file is ignored and
// written anew. The folder is kept under a size bound by removing the least recently used.
//
// Called by several render workers (and processes) at once: files are replaced by rename, so
// a reader sees a whole old file or a whole new one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "world/note_source_file.h"

namespace tv {

inline constexpr const char* kAnalysisStoreFolder = "cache/world";

// Turns the store on for folder (created when first written), or off with "". Resets the
// size bookkeeping; the counters stay.
void SetAnalysisStoreFolder(std::string folder, uint64_t maxBytes = uint64_t{512} << 20);

// The stored analysis of key, or null when there is none or it does not check out.
std::shared_ptr<const world::NoteSource> LoadStoredAnalysis(const world::NoteSourceKey& key);
// Writes the analysis (failures are ignored: the store is only a shortcut).
void StoreAnalysis(const world::NoteSourceKey& key, const world::NoteSource& source);

struct AnalysisStoreCounts {
  uint64_t hits = 0;
  uint64_t misses = 0;    // no file
  uint64_t rejected = 0;  // a file that did not check out
  uint64_t stored = 0;
};
AnalysisStoreCounts AnalysisStoreStats();
void ResetAnalysisStoreStats();

}  // namespace tv
