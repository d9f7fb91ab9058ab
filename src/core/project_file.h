// Project files (.tvr): JSON in our fixed layout, saved without risking the previous file;
// loading also accepts UTAU sequence files. Plus the list of stored projects and the file
// name the editor derives from a project name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace tv {

// The object stored in a file, keys in this order.
struct ProjectFile {
  std::string Format;  // "tolvarine-project"
  int64_t Version = 0; // 2 when written; not examined when read
  std::string Name;
  double Tempo = 0;
  std::vector<Track> Tracks;  // written when there is at least one
  int64_t Active = 0;         // written only when not 0
  std::vector<Note> Notes;    // older single-track form: read, never written
  bool notesNil = true;       // the older form's list was null or absent
};

// One row of the project list.
struct ProjectEntry {
  std::string Path;     // "projects/<file name>"
  std::string Name;     // display name
  int64_t Notes = 0;    // notes over all tracks; 0 when the file cannot be read
  int64_t ModTime = 0;  // modification time, whole seconds since the Unix epoch
};

inline constexpr const char* kProjectFormat = "tolvarine-project";

// Writes p (after syncActive) to ProjectSavePath(path), creating the folder first. Does not set
// p.Path.
Status SaveProject(Project& p, const std::string& path);
// The file SaveProject writes for path: path with ".tvr" appended when it lacks it in any
// letter case.
std::string ProjectSavePath(const std::string& path);
// The project in path (Path left empty); ".ust" files are imported.
Result<Project> LoadProject(const std::string& path);
// Project and UST files (and files of the other kind, when given) in projectsDir(), newest
// first; empty when the folder is unreadable.
// What a project list has read, so that a list drawn on every frame parses each file once
// and again only when it changes (its time, size or inode differ).
struct ProjectListCache {
  struct Stamp {
    int64_t mtimeNs = 0, size = 0;
    uint64_t inode = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::map<std::string, std::pair<Stamp, ProjectEntry>> entries;
};
// Files of another kind the list shows beside projects and UST files (the song formats the
// editor imports): which file names it takes, and how one such file becomes an entry.
struct ListedFileKind {
  std::function<bool(std::string_view fileName)> accepts;
  std::function<ProjectEntry(const std::string& path, int64_t modTime)> read;
};
std::vector<ProjectEntry> ListProjects(ProjectListCache* cache = nullptr,
                                       const ListedFileKind* other = nullptr);
// A file name for a project name: trimmed, "未命名" when empty, \ / : * ? " < > | as "_".
std::string SanitizeFileName(std::string_view s);
std::string projectsDir();

// The file text for f, or an encoding error (a number that JSON cannot hold).
Result<std::string> EncodeProjectFile(const ProjectFile& f);
// The ProjectFile in text, or the decoder's error.
Result<ProjectFile> DecodeProjectFile(std::string_view text);

}  // namespace tv
