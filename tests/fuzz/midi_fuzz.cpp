// MIDI files from anywhere: reading never crashes or hangs, what imports is a project whose
// tracks sing one note at a time, and writing it gives a file we read back.
#include <cmath>
#include <cstdlib>

#include "songio/midi_import.h"
#include "songio/midi_reader.h"
#include "songio/midi_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tv::Result<tv::MidiSong> song =
      tv::ParseMidi(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!song) return 0;
  tv::Result<tv::ImportedSong> imported = tv::MidiToProject(*song, "fuzz");
  if (!imported) return 0;
  tv::Project& p = imported->project;
  if (p.Tracks.empty() || !(p.Tempo > 0) || !std::isfinite(p.Tempo)) abort();
  for (const tv::Track& t : p.Tracks) {
    if (t.Notes.empty()) abort();
    for (size_t i = 0; i < t.Notes.size(); ++i) {
      const tv::Note& n = t.Notes[i];
      if (!(n.Length > 0) || !std::isfinite(n.End()) || n.Pitch < 0 || n.Pitch > 127) abort();
      if (n.Lyric.empty()) abort();
      if (i > 0 && t.Notes[i - 1].End() > n.Beat) abort();
    }
  }
  tv::ImportReport report;
  if (!tv::ParseMidi(tv::EncodeMidi(p, report))) abort();
  return 0;
}
