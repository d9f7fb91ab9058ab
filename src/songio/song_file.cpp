/*
 * Routes songs to the right reader or writer by file extension. On import, projects and UST files
 * go to LoadProject, while MIDI and MusicXML are read as bytes, parsed and converted, with .mxl
 * unpacked to MusicXML text first. On export, MIDI puts the whole project in one file and UST gets
 * one file per track with notes. The export report collects changes across all the tracks written.
 */
#include "songio/song_file.h"

#include <fmt/format.h>

#include <filesystem>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/project_file.h"
#include "core/text.h"
#include "songio/midi_import.h"
#include "songio/midi_reader.h"
#include "songio/midi_writer.h"
#include "songio/musicxml.h"
#include "songio/mxl.h"
#include "songio/ust_writer.h"

namespace tv {

namespace {

std::string extensionOf(std::string_view path) {
  return ToLowerAscii(std::filesystem::path(path).extension().string());
}

std::string stemOf(const std::string& path) { return std::filesystem::path(path).stem().string(); }

size_t noteCount(const Track& t) { return t.Notes.size(); }

}  // namespace

SongKind SongKindOf(std::string_view path) {
  const std::string ext = extensionOf(path);
  if (ext == ".ust") return SongKind::Ust;
  if (ext == ".mid" || ext == ".midi") return SongKind::Midi;
  if (ext == ".musicxml" || ext == ".xml") return SongKind::MusicXml;
  if (ext == ".mxl") return SongKind::CompressedMusicXml;
  return SongKind::Project;
}

bool IsForeignSong(std::string_view path) {
  SongKind k = SongKindOf(path);
  return k == SongKind::Midi || k == SongKind::MusicXml || k == SongKind::CompressedMusicXml;
}

Result<ImportedSong> ImportSong(const std::string& path) {
  const SongKind kind = SongKindOf(path);
  if (!IsForeignSong(path)) {
    Result<Project> p = LoadProject(path);
    if (!p) return p.error();
    // The empty second member is the report: this path records no import changes.
    return ImportedSong{std::move(*p), {}};
  }
  // One size limit for the foreign formats, applied before any parser sees the bytes.
  Result<std::string> bytes = ReadFileBytes(path, kProjectFileLimit);
  if (!bytes) return bytes.error();
  if (kind == SongKind::Midi) {
    Result<MidiSong> song = ParseMidi(*bytes);
    if (!song) return song.error();
    return MidiToProject(*song, stemOf(path));
  }
  if (kind == SongKind::CompressedMusicXml) {
    Result<std::string> xml = ExtractMxlScore(*bytes);
    if (!xml) return xml.error();
    return MusicXMLToProject(*xml, stemOf(path));
  }
  return MusicXMLToProject(*bytes, stemOf(path));
}

Result<ExportResult> ExportSong(Project& p, const std::string& path) {
  // Notes edited in the working list reach Tracks only through this call, and everything below
  // reads Tracks. It also means the caller's project is changed, even when the export then fails.
  p.syncActive();
  ExportResult out;
  const std::string ext = extensionOf(path);
  if (ext == ".mid" || ext == ".midi") {
    std::string bytes = EncodeMidi(p, out.report);
    if (Status s = WriteFileAtomic(path, bytes); !s) return s.error();
    ExportedFile f{path, p.Tracks.size(), 0, false};
    for (const Track& t : p.Tracks) f.notes += noteCount(t);
    out.files.push_back(f);
    return out;
  }
  if (ext != ".ust") return Error(fmt::format("只能导出为 .mid 或 .ust: {}", path));
  // Pointers into p.Tracks, so the track list must not change until the loop below is done.
  std::vector<const Track*> sung;
  for (const Track& t : p.Tracks) {
    if (!t.Notes.empty()) sung.push_back(&t);
  }
  if (sung.empty()) return Error("工程里还没有音符");
  // ext is lowercased but has the same length as in path, so the cut is right and the suffix keeps
  // its letter case: "Song.UST" gives "Song-2.UST" for the second file.
  const std::string base = path.substr(0, path.size() - ext.size());
  for (size_t i = 0; i < sung.size(); ++i) {
    ExportedFile f;
    f.path = i == 0 ? path : fmt::format("{}-{}{}", base, i + 1, path.substr(base.size()));
    UstText text = EncodeUST(*sung[i], p.Name, p.Tempo, out.report);
    // An error stops the export here; files already written for earlier tracks stay on disk.
    if (Status s = WriteFileAtomic(f.path, text.bytes); !s) return s.error();
    f.tracks = 1;
    f.notes = noteCount(*sung[i]);
    f.utf8 = text.utf8;
    out.files.push_back(f);
  }
  return out;
}

}  // namespace tv
