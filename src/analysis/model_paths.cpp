/*
 * Resolves the model folder from the environment, probes candidate paths with file-system errors
 * reported as false, and words tensor shapes for messages.
 */
#include "analysis/model_paths.h"

#include <cstdlib>
#include <filesystem>

namespace tv {

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  return v ? v : "";
}

std::string analysisModelDir() {
  std::string dir = envValue("TOLVARINE_MODELS");
  return dir.empty() ? "models" : dir;
}

bool isModelFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string shapeText(const std::vector<int64_t>& shape) {
  std::string s = "[";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i) s += ' ';
    s += std::to_string(shape[i]);
  }
  return s + "]";
}

}  // namespace tv
