/*
 * Lists the models the program can use and finds which are on disk. A fixed table is turned into
 * entries whose download addresses depend on the settings, and a scan then fills in path and size
 * for those it finds. A model that is not found keeps an empty path, and an empty address means
 * there is nothing to download from. Every call rebuilds the list, so changes in settings or on
 * disk show up at the next scan.
 */
#include "models/catalogue.h"

#include <filesystem>

#include "analysis/model_paths.h"
#include "analysis/record_notes.h"
#include "analysis/stt.h"
#include "core/file_io.h"
#include "core/settings.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

struct CatalogueRow {
  const char* key;
  const char* name;
  const char* desc;
  const char* dest;
  // Download address parts: repository and the file's path inside it; no repository means
  // the model is placed by hand.
  const char* repo;
  const char* file;
};

constexpr CatalogueRow kCatalogue[] = {
    {"vad", "Silero VAD", "人声检测 —— 辅助音高提取、人声分离", "vad/silero_vad.onnx", "silero-vad",
     "src/silero_vad/data/silero_vad.onnx"},
    {"demucs", "HTDemucs", "人声分离 —— 拆成人声 / 鼓 / 贝斯 / 其他",
     "demucs/htdemucs_fp16weights.onnx", "htdemucs-onnx", "htdemucs_fp16weights.onnx"},
    {"rmvpe", "RMVPE", "音高提取 —— 录音转音符", "rmvpe.onnx", "onnx_rvc", "rmvpe.onnx"},
    {"sensevoice", "SenseVoice", "语音识别 —— 音频转歌词", "sensevoice/model.int8.onnx", nullptr,
     nullptr},
    {"rvc-hubert", "RVC · 特征提取", "声音转换 —— HuBERT 内容特征", "rvc/vec-768-layer-12.onnx",
     "onnx_rvc", "vec-768-layer-12.onnx"},
    {"rvc-model", "RVC · 音色模型", "声音转换 —— 具体某个人声的模型", "rvc/voice.onnx", "onnx_rvc",
     "woman_1.onnx"},
};

// Empty when the row has no repository or the settings lack a host or an owner for it. Trailing
// slashes are cut from the host so that the joined address has no doubled one.
std::string downloadURL(const CatalogueRow& row, const Settings& settings) {
  if (!row.repo) return "";
  std::string host = settings.ModelHost.get();
  std::string owner = settings.ModelOwner(row.repo);
  if (host.empty() || owner.empty()) return "";
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host + "/" + owner + "/" + row.repo + "/resolve/main/" + row.file;
}

// Zero stands for a failed lookup as well as for an empty file; a directory counts as the sum of
// its files.
int64_t sizeOnDisk(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) return 0;
  if (fs::is_directory(st)) return dirSize(path);
  uintmax_t n = fs::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(n);
}

}  // namespace

std::string ModelDir() { return analysisModelDir(); }

std::vector<ModelEntry> ModelCatalogue(const Settings& settings) {
  std::vector<ModelEntry> out;
  for (const CatalogueRow& row : kCatalogue) {
    ModelEntry e;
    e.Key = row.key;
    e.Name = row.name;
    e.Desc = row.desc;
    e.Dest = row.dest;
    e.URL = downloadURL(row, settings);
    out.push_back(std::move(e));
  }
  return out;
}

FoundModel findModel(const std::string& rel) {
  // The model directory is tried before the path relative to the working directory, so a copy
  // there wins. A directory with the wanted name is passed over and the search goes on.
  for (const std::string& candidate : {JoinPath(ModelDir(), rel), rel}) {
    std::error_code ec;
    fs::file_status st = fs::status(candidate, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) continue;
    return {candidate, sizeOnDisk(candidate)};
  }
  return {};
}

std::vector<ModelEntry> ScanModels() {
  std::vector<ModelEntry> models = ModelCatalogue(AppSettings());
  for (ModelEntry& m : models) {
    if (m.Key == "rmvpe") {
      m.Path = FindRMVPE();
    } else if (m.Key == "sensevoice") {
      m.Path = FindSTTModel();
    } else {
      FoundModel found = findModel(m.Dest);
      m.Path = found.path;
      m.Size = found.size;
    }
    // The two special finders give only a path, so their size is read here.
    if (!m.Path.empty() && m.Size == 0) m.Size = sizeOnDisk(m.Path);
  }
  return models;
}

int64_t dirSize(const std::string& root) {
  std::error_code ec;
  fs::path start = fs::canonical(root, ec);
  if (ec) start = root;
  int64_t total = 0;
  fs::recursive_directory_iterator it(start, fs::directory_options::skip_permission_denied, ec);
  // An error while advancing ends the walk and the sum so far is returned. Errors on a single
  // entry go to their own code, so that entry is left out and the walk continues.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code entryEc;
    if (it->is_directory(entryEc)) continue;
    uintmax_t n = it->file_size(entryEc);
    if (!entryEc) total += static_cast<int64_t>(n);
  }
  return total;
}

}  // namespace tv
