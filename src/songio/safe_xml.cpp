/*
 * Parses bytes into the caller's doc, then refuses the document if its DOCTYPE declares an entity.
 */
#include "songio/safe_xml.h"

#include <fmt/format.h>

#include <cstring>

namespace tv {

Status LoadSafeXml(pugi::xml_document& doc, std::string_view bytes, std::string_view what) {
  // parse_default drops the DOCTYPE; without parse_doctype the loop below would have nothing to
  // inspect.
  pugi::xml_parse_result r =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype);
  if (!r) {
    return Error(fmt::format("{} 解析失败: {}（第 {} 字节）", what, r.description(), r.offset));
  }
  for (pugi::xml_node n : doc.children()) {
    if (n.type() == pugi::node_doctype && std::strstr(n.value(), "<!ENTITY")) {
      return Error(fmt::format("{} 里声明了实体（<!ENTITY>），为安全起见不读取", what));
    }
  }
  return Ok();
}

}  // namespace tv
