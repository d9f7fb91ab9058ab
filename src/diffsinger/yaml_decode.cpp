#include "diffsinger/yaml_decode.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Counts the nodes a document stands for once every alias is expanded, as decoding it into
// records does: an alias costs the size of its anchor's node again. The parser shares an
// anchor's node between its aliases, so a small file of nested aliases can stand for
// billions of nodes; the counts stop growing at the limits.
class ExpansionCounter : public YAML::EventHandler {
 public:
  uint64_t nodes = 0;
  uint64_t aliases = 0;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { leaf(anchor); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                const std::string&) override {
    leaf(anchor);
  }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    ++aliases;
    auto it = sizes_.find(anchor);
    add(it == sizes_.end() ? 1 : it->second);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  void add(uint64_t n) {
    nodes = std::min(nodes + std::min(n, kYamlNodeLimit), 2 * kYamlNodeLimit);
  }
  void leaf(YAML::anchor_t anchor) {
    add(1);
    if (anchor) sizes_[anchor] = 1;
  }
  void open(YAML::anchor_t anchor) {
    add(1);
    open_.push_back({anchor, nodes - 1});
  }
  void close() {
    if (open_.empty()) return;
    auto [anchor, start] = open_.back();
    open_.pop_back();
    if (anchor) sizes_[anchor] = nodes - start;
  }

  std::vector<std::pair<YAML::anchor_t, uint64_t>> open_;  // anchor and count at the start
  std::unordered_map<YAML::anchor_t, uint64_t> sizes_;
};

// Refuses a document whose aliases make it stand for more than the limits allow.
Status checkExpansion(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  ExpansionCounter counter;
  // Only the first document, the one YAML::Load reads (and the parser can go round for ever
  // looking for a second one in some broken streams).
  parser.HandleNextDocument(counter);
  if (counter.aliases > kYamlAliasLimit) {
    return Error(fmt::format("yaml: more than {} aliases", kYamlAliasLimit));
  }
  if (counter.nodes > kYamlNodeLimit) {
    return Error(fmt::format("yaml: document expands to more than {} nodes", kYamlNodeLimit));
  }
  return Ok();
}

}  // namespace

Result<YAML::Node> Parse(std::string_view text) {
  YAML::Node root;
  try {
    const std::string document(text);
    if (Status s = checkExpansion(document); !s) return s.error();
    root = YAML::Load(document);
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
