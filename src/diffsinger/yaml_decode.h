// Typed reading of the small YAML records a DiffSinger bank carries. A missing or null key
// reads as the zero value, unknown keys are ignored, and a value of the wrong kind for its
// field is a decode error ("yaml: line 3: cannot unmarshal …"). Never throws.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

namespace tv::yaml {

// What one document may stand for with its aliases expanded: several times the largest real
// dictionaries, far below what would exhaust memory when decoded.
inline constexpr uint64_t kYamlNodeLimit = 8'000'000;
inline constexpr uint64_t kYamlAliasLimit = 100'000;

// Parses text; the document must be a mapping or empty (an empty document is a null node).
// A document beyond the limits above is refused ("yaml: document expands to more than …
// nodes", "yaml: more than … aliases").
Result<YAML::Node> Parse(std::string_view text);
// Reads and parses a file; a read error comes back unchanged.
Result<YAML::Node> ReadFile(const std::string& path);

Status Get(const YAML::Node& map, const char* key, std::string& out);
Status Get(const YAML::Node& map, const char* key, bool& out);
Status Get(const YAML::Node& map, const char* key, int64_t& out);
Status Get(const YAML::Node& map, const char* key, double& out);
Status Get(const YAML::Node& map, const char* key, std::vector<std::string>& out);
// A sequence of mappings: each element passed to decodeItem; null reads as no elements.
Status ForEachItem(const YAML::Node& map, const char* key,
                   const std::function<Status(const YAML::Node&)>& decodeItem);

}  // namespace tv::yaml
