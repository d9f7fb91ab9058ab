// The catalogue of the separately published models the analysis tools need, where they live
// on disk (the model folder) and which of them are present.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv {

struct Settings;

struct ModelEntry {
  std::string Key;
  std::string Name;
  std::string Desc;
  std::string Path;  // where the model was found; empty when absent
  int64_t Size = 0;  // bytes of the file, or of every file below the folder, at Path
  std::string URL;   // download address; empty when the model cannot be downloaded
  std::string Dest;  // destination below the model folder, "/" separators
  bool Critical = false;
};

// $TOLVARINE_MODELS when set and not empty, else "models".
std::string ModelDir();

// The catalogue in its fixed order, with each URL built from the download host and the
// repository owners of settings (an entry whose owner is not configured has no URL). Path and
// Size are not filled in.
std::vector<ModelEntry> ModelCatalogue(const Settings& settings);

// Where a model file with the relative path rel is: below the model folder, else relative to
// the working folder. A folder does not count.
struct FoundModel {
  std::string path;  // empty when absent
  int64_t size = 0;
};
FoundModel findModel(const std::string& rel);

// A fresh copy of the catalogue (download addresses from the process-wide settings) with Path
// and Size filled in.
std::vector<ModelEntry> ScanModels();

// Total bytes of the regular files below root (links in root resolved, unreadable entries
// skipped).
int64_t dirSize(const std::string& root);

}  // namespace tv
