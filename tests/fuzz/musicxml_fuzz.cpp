// MusicXML scores and compressed archives from anywhere: reading never crashes or hangs, and
// what imports is a project whose tracks sing one note at a time.
#include <cmath>
#include <cstdlib>

#include "songio/musicxml.h"
#include "songio/mxl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string xml(bytes);
  if (bytes.substr(0, 2) == "PK") {
    tv::Result<std::string> score = tv::ExtractMxlScore(bytes);
    if (!score) return 0;
    xml = std::move(*score);
  }
  tv::Result<tv::ImportedSong> imported = tv::MusicXMLToProject(xml, "fuzz");
  if (!imported) return 0;
  const tv::Project& p = imported->project;
  if (p.Tracks.empty() || !(p.Tempo > 0) || !std::isfinite(p.Tempo)) abort();
  for (const tv::Track& t : p.Tracks) {
    for (size_t i = 0; i < t.Notes.size(); ++i) {
      const tv::Note& n = t.Notes[i];
      if (!(n.Length > 0) || !std::isfinite(n.End()) || n.Pitch < 0 || n.Pitch > 127) abort();
      if (n.Lyric.empty()) abort();
      if (i > 0 && t.Notes[i - 1].End() > n.Beat) abort();
    }
  }
  return 0;
}
