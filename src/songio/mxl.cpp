/*
 * Takes an .mxl archive held in memory and returns the text of one score entry. ExtractMxlScore
 * opens the bytes as a read-only zip, rootFileName picks the entry, and readEntry unpacks it.
 * readEntry also serves container.xml, so both reads pass the same name check and size limit. The
 * archive handle lives only for the duration of one ExtractMxlScore call.
 */
#include "songio/mxl.h"

#include <fmt/format.h>
#include <zip.h>

#include <memory>

#include "core/file_io.h"
#include "core/text.h"
#include "songio/safe_xml.h"

namespace tv {

namespace {

// Discards rather than closes: the archive is only read, so there is nothing to write back.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// A name inside the archive that stays inside it: relative, no "..", no drive or backslash.
bool staysInside(std::string_view name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string_view::npos ||
      name.find(':') != std::string_view::npos)
    return false;
  size_t start = 0;
  // Checks whole pieces between slashes: "a/../b" is refused at its second piece, while "a..b"
  // passes.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

Result<std::string> readEntry(zip_t* z, const std::string& name) {
  if (!staysInside(name)) return Error(fmt::format("压缩乐谱里的路径指向包外: {}", name));
  zip_int64_t index = zip_name_locate(z, name.c_str(), 0);
  if (index < 0) return Error(fmt::format("压缩乐谱里找不到 {}", name));
  zip_stat_t st;
  zip_stat_init(&st);
  auto tooLarge = [&] {
    return Error(
        fmt::format("压缩乐谱里的 {} 太大（超过 {} MiB）", name, kProjectFileLimit / kMiB));
  };
  // A declared size over the limit fails before anything is unpacked. An entry without a known
  // size goes on to the loop, which enforces the same limit.
  if (zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
      (st.valid & ZIP_STAT_SIZE) && st.size > kProjectFileLimit)
    return tooLarge();
  zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
  if (!f) return Error(fmt::format("压缩乐谱里的 {} 打不开: {}", name, zip_strerror(z)));
  std::string data;
  char buf[65536];
  for (;;) {
    zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      // The message belongs to f, so it is copied before zip_fclose frees it.
      std::string why = zip_file_strerror(f);
      zip_fclose(f);
      return Error(fmt::format("压缩乐谱里的 {} 读取失败: {}", name, why));
    }
    if (n == 0) break;
    // The size in the directory may lie: the limit holds for what actually comes out.
    if (data.size() + static_cast<size_t>(n) > kProjectFileLimit) {
      zip_fclose(f);
      return tooLarge();
    }
    data.append(buf, static_cast<size_t>(n));
  }
  zip_fclose(f);
  return data;
}

// The score the container names, else the first MusicXML file outside META-INF.
Result<std::string> rootFileName(zip_t* z) {
  if (zip_name_locate(z, "META-INF/container.xml", 0) >= 0) {
    Result<std::string> container = readEntry(z, "META-INF/container.xml");
    if (!container) return container.error();
    pugi::xml_document doc;
    if (Status s = LoadSafeXml(doc, *container, "压缩乐谱的 container.xml"); !s) return s.error();
    // The first entry with an acceptable type and a path wins. A missing media-type is accepted; a
    // stated one must contain "musicxml".
    for (pugi::xml_node rf : doc.child("container").child("rootfiles").children("rootfile")) {
      std::string_view type = rf.attribute("media-type").value();
      if (!type.empty() && type.find("musicxml") == std::string_view::npos) continue;
      std::string path = rf.attribute("full-path").value();
      if (!path.empty()) return path;
    }
    // A container that names no score is an error: the search by extension below is only for
    // archives without a container.
    return Error("压缩乐谱的 container.xml 没有指明乐谱文件");
  }
  zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    std::string name = raw;
    std::string lower = ToLowerAscii(name);
    if (HasPrefix(lower, "meta-inf/") || !staysInside(name)) continue;
    // Archive order decides among several scores. The name goes back in its own letter case,
    // because readEntry looks it up exactly.
    if (HasSuffix(lower, ".musicxml") || HasSuffix(lower, ".xml")) return name;
  }
  return Error("压缩乐谱里没有乐谱文件");
}

}  // namespace

Result<std::string> ExtractMxlScore(std::string_view zipBytes) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 leaves the buffer with the caller: libzip reads zipBytes in place, so they must stay
  // valid until z is discarded on return.
  zip_source_t* src = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &err);
  if (!src) {
    std::string why = zip_error_strerror(&err);
    zip_error_fini(&err);
    return Error("打不开压缩乐谱: " + why);
  }
  ZipPtr z(zip_open_from_source(src, ZIP_RDONLY, &err));
  if (!z) {
    // After a failed open src is still ours to free; after a successful one the archive owns it.
    zip_source_free(src);
    std::string why = zip_error_strerror(&err);
    zip_error_fini(&err);
    return Error("打不开压缩乐谱: " + why);
  }
  zip_error_fini(&err);
  Result<std::string> name = rootFileName(z.get());
  if (!name) return name.error();
  return readEntry(z.get(), *name);
}

}  // namespace tv
