// Songs in and out by file name: MIDI (.mid .midi), MusicXML (.musicxml .xml, compressed
// .mxl) and our own projects and UST files on the way in; MIDI and UST on the way out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/model.h"
#include "songio/import_report.h"

namespace tv {

enum class SongKind { Project, Ust, Midi, MusicXml, CompressedMusicXml };

// The kind the extension names (any letter case); anything unknown is a project file.
SongKind SongKindOf(std::string_view path);
// A file written by another program that ImportSong turns into a new project.
bool IsForeignSong(std::string_view path);

// The song in path as a project (Path empty) with what the import changed. Project and UST
// files load as LoadProject loads them.
Result<ImportedSong> ImportSong(const std::string& path);

struct ExportedFile {
  std::string path;
  size_t tracks = 0;
  size_t notes = 0;
  bool utf8 = false;  // a UST file that had to be written in UTF-8
};

struct ExportResult {
  std::vector<ExportedFile> files;
  ImportReport report;  // notes the one-note-at-a-time form changed
};

// Writes p (after syncActive) to path: ".mid"/".midi" as one MIDI file; ".ust" as one UTAU
// file per track that holds notes (a format without tracks): path for the first, then
// path-2.ust, path-3.ust, …. Each file is written whole or not at all.
Result<ExportResult> ExportSong(Project& p, const std::string& path);

}  // namespace tv
