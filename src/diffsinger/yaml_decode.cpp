#include "diffsinger/yaml_decode.h"

#include <fmt/format.h>

#include <functional>

#include "core/file_io.h"

namespace tv::yaml {

namespace {

Error mismatch(const YAML::Node& node, std::string_view into) {
  std::string shown = node.IsScalar()     ? "`" + node.Scalar() + "`"
                      : node.IsSequence() ? std::string("!!seq")
                                          : std::string("!!map");
  return Error(
      fmt::format("yaml: line {}: cannot unmarshal {} into {}", node.Mark().line + 1, shown, into));
}

// The node under key, or an undefined node (absent) / null node.
YAML::Node child(const YAML::Node& map, const char* key) {
  if (!map.IsMap()) return YAML::Node();
  return map[key];
}

bool absent(const YAML::Node& node) { return !node.IsDefined() || node.IsNull(); }

template <typename T>
Status scalar(const YAML::Node& map, const char* key, T& out, std::string_view kind) {
  YAML::Node node = child(map, key);
  if (absent(node)) {
    out = T{};
    return Ok();
  }
  if (!node.IsScalar()) return mismatch(node, kind);
  try {
    out = node.as<T>();
  } catch (const YAML::Exception&) {
    return mismatch(node, kind);
  }
  return Ok();
}

}  // namespace

Result<YAML::Node> Parse(std::string_view text) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return Error(fmt::format("yaml: line {}: {}", e.mark.line + 1, e.msg));
  }
  if (!absent(root) && !root.IsMap()) return mismatch(root, "a mapping");
  return root;
}

Result<YAML::Node> ReadFile(const std::string& path) {
  auto bytes = ReadFileBytes(path, kBankTextFileLimit);
  if (!bytes) return bytes.error();
  return Parse(*bytes);
}

Status Get(const YAML::Node& map, const char* key, std::string& out) {
  return scalar(map, key, out, "string");
}
Status Get(const YAML::Node& map, const char* key, bool& out) {
  return scalar(map, key, out, "bool");
}
Status Get(const YAML::Node& map, const char* key, int64_t& out) {
  return scalar(map, key, out, "int");
}
Status Get(const YAML::Node& map, const char* key, double& out) {
  return scalar(map, key, out, "float64");
}

Status Get(const YAML::Node& map, const char* key, std::vector<std::string>& out) {
  out.clear();
  YAML::Node node = child(map, key);
  if (absent(node)) return Ok();
  if (!node.IsSequence()) return mismatch(node, "[]string");
  for (const YAML::Node& item : node) {
    if (item.IsNull()) {
      out.emplace_back();
      continue;
    }
    if (!item.IsScalar()) return mismatch(item, "string");
    out.push_back(item.Scalar());
  }
  return Ok();
}

Status ForEachItem(const YAML::Node& map, const char* key,
                   const std::function<Status(const YAML::Node&)>& decodeItem) {
  YAML::Node node = child(map, key);
  if (absent(node)) return Ok();
  if (!node.IsSequence()) return mismatch(node, "a sequence");
  for (const YAML::Node& item : node) {
    if (!absent(item) && !item.IsMap()) return mismatch(item, "a mapping");
    if (Status s = decodeItem(item); !s) return s;
  }
  return Ok();
}

}  // namespace tv::yaml
