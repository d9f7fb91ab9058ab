/*
 * Builds list entries for MIDI and MusicXML files by importing each one for its name and note
 * count. ListSongs passes that builder, with a filter on the file name, to ListProjects, which
 * produces the combined list.
 */
#include "songio/song_list.h"

#include <filesystem>

#include "songio/song_file.h"

namespace tv {

namespace {

// Anything but MIDI is labelled MusicXML, so callers must pass only foreign songs.
const char* suffixOf(const std::string& path) {
  return SongKindOf(path) == SongKind::Midi ? "（MIDI）" : "（MusicXML）";
}

}  // namespace

ProjectEntry ForeignSongEntry(const std::string& path, int64_t modTime) {
  ProjectEntry e;
  e.Path = path;
  e.ModTime = modTime;
  e.Name = std::filesystem::path(path).stem().string() + suffixOf(path);
  // A file that fails to import is still listed, under its file name. An imported song without a
  // name keeps the file name too.
  if (Result<ImportedSong> song = ImportSong(path)) {
    for (const Track& t : song->project.Tracks) e.Notes += static_cast<int64_t>(t.Notes.size());
    if (!song->project.Name.empty()) e.Name = song->project.Name + suffixOf(path);
  }
  return e;
}

std::vector<ProjectEntry> ListSongs(ProjectListCache* cache) {
  static const ListedFileKind kForeignSongs{
      [](std::string_view file) { return IsForeignSong(file); }, ForeignSongEntry};
  return ListProjects(cache, &kForeignSongs);
}

const char* SongTag(const std::string& path) {
  switch (SongKindOf(path)) {
    case SongKind::Ust:
      return "UTAU";
    case SongKind::Midi:
      return "MIDI";
    case SongKind::MusicXml:
    case SongKind::CompressedMusicXml:
      return "MusicXML";
    case SongKind::Project:
      break;
  }
  return "TOLVARINE";
}

}  // namespace tv
