// The open-project page's list: stored projects and UST files, and beside them the MIDI and
// MusicXML files of the projects folder, which open as new unsaved projects.
#pragma once

#include <string>
#include <vector>

#include "core/project_file.h"

namespace tv {

// ListProjects(cache) plus one entry per MIDI or MusicXML file in projectsDir(), newest first;
// with a cache each file is read once and again only when it changes.
std::vector<ProjectEntry> ListSongs(ProjectListCache* cache = nullptr);

// The entry of one MIDI or MusicXML file: the song's name (else the file's) followed by
// "（MIDI）" or "（MusicXML）", and its note count (0 when it does not import).
ProjectEntry ForeignSongEntry(const std::string& path, int64_t modTime);

// The tag a card shows for a listed file: "MIDI", "MusicXML", "UTAU" or "TOLVARINE".
const char* SongTag(const std::string& path);

}  // namespace tv
