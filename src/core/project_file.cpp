/*
 * Saves and loads projects as JSON and lists the projects folder. Saving synchronises the working
 * notes into their track, copies the project into a ProjectFile, encodes it and replaces the
 * target atomically. Loading decodes into the same struct and then repairs what it can: missing
 * tracks, mixer values out of range, a tempo of zero or less, an empty name. UST files branch off
 * to LoadUST. The listing loads files to learn their names and note counts, and an optional cache
 * spares it those whose stamp is unchanged.
 */
#include "core/project_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/log.h"
#include "core/text.h"
#include "core/ust.h"

namespace tv {

namespace {

void writeNote(JsonWriter& w, const Note& n) {
  w.BeginObject();
  w.Key("Pitch");
  w.Int(n.Pitch);
  w.Key("Beat");
  w.Number(n.Beat);
  w.Key("Length");
  w.Number(n.Length);
  w.Key("Lyric");
  w.String(n.Lyric);
  // Bends and the unsure mark are left out when they hold nothing, so a plain note has just four
  // keys. The key names must match those in decodeNote, including their capitals.
  if (!n.Pit.empty()) {
    w.Key("Pit");
    w.BeginArray();
    for (const PitPoint& pt : n.Pit) {
      w.BeginObject();
      w.Key("t");
      w.Number(pt.T);
      w.Key("off");
      w.Number(pt.Off);
      w.EndObject();
    }
    w.EndArray();
  }
  if (n.Unsure) {
    w.Key("Unsure");
    w.Bool(true);
  }
  w.EndObject();
}

void writeTrack(JsonWriter& w, const Track& t) {
  w.BeginObject();
  w.Key("name");
  w.String(t.Name);
  w.Key("singer");
  w.String(t.Singer);
  w.Key("notes");
  // Keeps null and an empty array apart, so a track read with null notes is written back the same
  // way. The flag no longer matters once the track has notes.
  if (t.notesNil && t.Notes.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const Note& n : t.Notes) writeNote(w, n);
    w.EndArray();
  }
  w.Key("muted");
  w.Bool(t.Muted);
  // Written only when set, so a project without mixer settings keeps its old form.
  if (t.Solo) {
    w.Key("solo");
    w.Bool(true);
  }
  if (t.VolumeDb != 0) {
    w.Key("volume_db");
    w.Number(t.VolumeDb);
  }
  if (t.Pan != 0) {
    w.Key("pan");
    w.Number(t.Pan);
  }
  w.EndObject();
}

Status decodePitPoint(const Json& v, const std::string& where, PitPoint& pt) {
  return DecodeObject(
      v, where,
      {{"t", [&](const Json& x, const std::string& w) { return DecodeNumber(x, w, pt.T); }},
       {"off", [&](const Json& x, const std::string& w) { return DecodeNumber(x, w, pt.Off); }}});
}

Status decodeNote(const Json& v, const std::string& where, Note& n) {
  return DecodeObject(
      v, where,
      {{"Pitch", [&](const Json& x, const std::string& w) { return DecodeInt(x, w, n.Pitch); }},
       {"Beat", [&](const Json& x, const std::string& w) { return DecodeNumber(x, w, n.Beat); }},
       {"Length",
        [&](const Json& x, const std::string& w) { return DecodeNumber(x, w, n.Length); }},
       {"Lyric", [&](const Json& x, const std::string& w) { return DecodeString(x, w, n.Lyric); }},
       {"Pit", [&](const Json& x, const std::string& w) {
          return DecodeArray<PitPoint>(x, w, n.Pit, decodePitPoint);
        }},
       {"Unsure", [&](const Json& x, const std::string& w) { return DecodeBool(x, w, n.Unsure); }}});
}

Status decodeNotes(const Json& v, const std::string& where, std::vector<Note>& notes,
                   bool& notesNil) {
  // The extra argument records whether the value was null, which writeTrack needs to write it back
  // unchanged.
  return DecodeArray<Note>(v, where, notes, decodeNote, &notesNil);
}

// A mixer value never makes a project unreadable: numbers beyond the double range, and texts
// such as "NaN" or "-Infinity" written by other programs, are taken as they are and brought
// into range after loading; any other value reads as not a number.
Status decodeMixerNumber(const Json& v, double& out) {
  if (v.is_number()) {
    out = v.get<double>();
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    char* end = nullptr;
    // strtod itself understands "NaN" and "-Infinity", and end stops at the first character it
    // could not use.
    out = std::strtod(s.c_str(), &end);
    // "3dB" leaves end at the d and becomes NaN. The empty text needs its own test, because there
    // end already points at the terminator and 0 would pass as a number.
    if (s.empty() || *end != '\0') out = std::nan("");
  } else if (!v.is_null()) {
    // Booleans, arrays and objects land here. A null reaches neither branch and leaves out as it
    // was.
    out = std::nan("");
  }
  return Ok();
}

Status decodeTrack(const Json& v, const std::string& where, Track& t) {
  return DecodeObject(
      v, where,
      {{"name", [&](const Json& x, const std::string& w) { return DecodeString(x, w, t.Name); }},
       {"singer",
        [&](const Json& x, const std::string& w) { return DecodeString(x, w, t.Singer); }},
       {"notes", [&](const Json& x,
                     const std::string& w) { return decodeNotes(x, w, t.Notes, t.notesNil); }},
       {"muted", [&](const Json& x, const std::string& w) { return DecodeBool(x, w, t.Muted); }},
       {"solo", [&](const Json& x, const std::string& w) { return DecodeBool(x, w, t.Solo); }},
       {"volume_db",
        [&](const Json& x, const std::string&) { return decodeMixerNumber(x, t.VolumeDb); }},
       {"pan", [&](const Json& x, const std::string&) { return decodeMixerNumber(x, t.Pan); }}});
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a.tvr" gives ".", "/a.tvr" gives "/" and "x/y/a.tvr" gives "x/y". SaveProject relies on "." to
// mean that no folder has to be made.
std::string dirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return CleanPath(slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

// Writes no top-level notes, even if f.Notes is filled: notes are stored inside tracks. Empty
// tracks and an active index of 0 are left out as well.
Result<std::string> EncodeProjectFile(const ProjectFile& f) {
  JsonWriter w;
  w.BeginObject();
  w.Key("format");
  w.String(f.Format);
  w.Key("version");
  w.Int(f.Version);
  w.Key("name");
  w.String(f.Name);
  w.Key("tempo");
  w.Number(f.Tempo);
  if (!f.Tracks.empty()) {
    w.Key("tracks");
    w.BeginArray();
    for (const Track& t : f.Tracks) writeTrack(w, t);
    w.EndArray();
  }
  if (f.Active != 0) {
    w.Key("active");
    w.Int(f.Active);
  }
  w.EndObject();
  return w.Finish();
}

Result<ProjectFile> DecodeProjectFile(std::string_view text) {
  Result<Json> doc = ParseJson(text);
  if (!doc) return doc.error();
  // The handlers below fill f by reference as their keys are met. Both tracks and a top-level
  // notes list are accepted; LoadProject decides which one counts.
  ProjectFile f;
  Status s = DecodeObject(
      *doc, "",
      {{"format",
        [&](const Json& x, const std::string& w) { return DecodeString(x, w, f.Format); }},
       {"version", [&](const Json& x, const std::string& w) { return DecodeInt(x, w, f.Version); }},
       {"name", [&](const Json& x, const std::string& w) { return DecodeString(x, w, f.Name); }},
       {"tempo", [&](const Json& x, const std::string& w) { return DecodeNumber(x, w, f.Tempo); }},
       {"tracks",
        [&](const Json& x, const std::string& w) {
          return DecodeArray<Track>(x, w, f.Tracks, decodeTrack);
        }},
       {"active", [&](const Json& x, const std::string& w) { return DecodeInt(x, w, f.Active); }},
       {"notes", [&](const Json& x, const std::string& w) {
          return decodeNotes(x, w, f.Notes, f.notesNil);
        }}});
  if (!s) return s.error();
  return f;
}

std::string ProjectSavePath(const std::string& path) {
  // The test ignores case, so "Song.TVR" is kept, while "song" becomes "song.tvr" and "song.ust"
  // becomes "song.ust.tvr".
  return HasSuffix(ToLowerAscii(path), ".tvr") ? path : path + ".tvr";
}

// Takes the project by non-const reference because synchronising writes to its tracks. Path is not
// updated here.
Status SaveProject(Project& p, const std::string& path) {
  const std::string target = ProjectSavePath(path);
  std::string dir = dirName(target);
  if (dir != ".") {
    if (Status s = MakeDirs(dir); !s) return s;
  }
  // Must precede the copy of Tracks below; otherwise edits still held only in Notes would be
  // missing from the file.
  p.syncActive();
  ProjectFile f;
  f.Format = kProjectFormat;
  f.Version = 2;
  f.Name = p.Name;
  f.Tempo = p.Tempo;
  f.Tracks = p.Tracks;
  f.Active = p.Active;
  // Encoding finishes before the target is touched, so a project that cannot be encoded leaves the
  // existing file alone.
  Result<std::string> text = EncodeProjectFile(f);
  if (!text) return text.error();
  // A failed write must never cost the user the previous version of the file.
  return WriteFileAtomic(target, *text);
}

Result<Project> LoadProject(const std::string& path) {
  if (IsUST(path)) return LoadUST(path);
  Result<std::string> bytes = ReadFileBytes(path, kProjectFileLimit);
  if (!bytes) return bytes.error();
  Result<ProjectFile> f = DecodeProjectFile(*bytes);
  if (!f) return Error::Wrap("工程文件格式不对: ", f.error());
  // Well-formed JSON of another kind can decode without error, so the format name is what
  // identifies a project.
  if (f->Format != kProjectFormat) return Error("不是 Tolvarine 工程");

  Project p;
  p.Name = f->Name;
  p.Tempo = f->Tempo;
  p.Tracks = std::move(f->Tracks);
  p.Active = f->Active;
  // A file without tracks keeps its notes at the top level. They become the single default track,
  // and any stored active index is replaced, as only index 0 exists. When tracks are present,
  // top-level notes are ignored.
  if (p.Tracks.empty()) {
    Track& t = p.Tracks.emplace_back();
    t.Name = kDefaultTrackName;
    t.Notes = std::move(f->Notes);
    t.notesNil = f->notesNil;
    p.Active = 0;
  }
  for (Track& t : p.Tracks) {
    // Here the unchecked values let through by decodeMixerNumber are brought into range; the log
    // line shows them after the change.
    if (ClampMixer(t))
      Log("音轨「{}」的混音设置超出范围，已改为 {:.1f} dB、声像 {:.2f}", t.Name, t.VolumeDb, t.Pan);
  }
  // Runs once Tracks is complete, since it fills Notes from the active track. It also repairs an
  // active index outside the list.
  p.loadActive();
  if (p.Tempo <= 0) p.Tempo = 120;
  if (p.Name.empty()) {
    // "dir/song.tvr" without a stored name is called "song".
    p.Name = baseName(path);
    if (HasSuffix(p.Name, ".tvr")) p.Name.resize(p.Name.size() - 4);
  }
  return p;
}

// Both pointers may be null: without a cache each file is read afresh, and without other just the
// two built-in kinds are listed. A folder that cannot be opened gives an empty list and leaves the
// cache as it was.
std::vector<ProjectEntry> ListProjects(ProjectListCache* cache, const ListedFileKind* other) {
  namespace fs = std::filesystem;
  std::vector<ProjectEntry> out;
  std::error_code ec;
  fs::directory_iterator it(projectsDir(), ec);
  if (ec) return out;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified. Sorting by name here fixes the order of entries that tie on
  // time in the final stable sort.
  std::sort(names.begin(), names.end());

  for (const std::string& file : names) {
    std::string path = projectsDir() + "/" + file;
    std::string lower = ToLowerAscii(file);
    bool ust = HasSuffix(lower, ".ust");
    // The built-in suffixes win: other is asked only about files that are neither .ust nor .tvr.
    bool otherKind = !ust && !HasSuffix(lower, ".tvr") && other && other->accepts(file);
    if (!ust && !otherKind && !HasSuffix(lower, ".tvr")) continue;
    struct stat st;
    // Also drops files that vanished since the folder was read, and links whose target is gone.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    // Modification time in nanoseconds, size and inode together. The inode catches a file replaced
    // by a different one of equal size and time.
    const ProjectListCache::Stamp stamp{
        static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_ino)};
    if (cache) {
      auto hit = cache->entries.find(path);
      if (hit != cache->entries.end() && hit->second.first == stamp) {
        out.push_back(hit->second.second);
        continue;
      }
    }

    if (otherKind) {
      ProjectEntry e = other->read(path, static_cast<int64_t>(st.st_mtime));
      // The cache takes its copy before e is moved into the result; the other way round it would
      // store an emptied entry.
      if (cache) cache->entries[path] = {stamp, e};
      out.push_back(std::move(e));
      continue;
    }
    ProjectEntry e;
    e.Path = path;
    e.Name = file;
    if (HasSuffix(e.Name, ".tvr")) e.Name.resize(e.Name.size() - 4);
    if (HasSuffix(e.Name, ".ust")) e.Name.resize(e.Name.size() - 4);
    e.ModTime = static_cast<int64_t>(st.st_mtime);
    if (ust) {
      e.Name += "（UTAU）";
      // If loading fails, the entry is still listed under its file name with the count it started
      // with.
      if (Result<Project> p = LoadUST(path)) {
        e.Notes = static_cast<int64_t>(p->Notes.size());
        if (!p->Name.empty()) e.Name = p->Name + "（UTAU）";
      }
    } else if (Result<Project> p = LoadProject(path)) {
      // Counts the stored tracks and not p->Notes as well, which duplicates the active track.
      for (const Track& t : p->Tracks) e.Notes += static_cast<int64_t>(t.Notes.size());
      if (!p->Name.empty()) e.Name = p->Name;
    }
    // Entries for files that failed to load are cached too, so they are not parsed again until
    // their stamp changes.
    if (cache) cache->entries[path] = {stamp, e};
    out.push_back(std::move(e));
  }
  // Files gone from the folder leave the cache too.
  if (cache) {
    // Compares with what was listed this time, so a path that is now a directory or no longer
    // accepted goes as well.
    std::erase_if(cache->entries, [&](const auto& kv) {
      return std::none_of(out.begin(), out.end(),
                          [&](const ProjectEntry& e) { return e.Path == kv.first; });
    });
  }
  // Newest first, in whole seconds; files saved within the same second stay in name order.
  std::stable_sort(out.begin(), out.end(), [](const ProjectEntry& a, const ProjectEntry& b) {
    return a.ModTime > b.ModTime;
  });
  return out;
}

// Trimming comes first, so a name made only of spaces also gets the placeholder.
std::string SanitizeFileName(std::string_view s) {
  std::string out(TrimSpace(s));
  if (out.empty()) return "未命名";
  for (char& c : out) {
    // "a/b:c" becomes "a_b_c". Working on bytes does not damage UTF-8 text, since the bytes of
    // multi-byte characters are never ASCII.
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

// A relative path, so it depends on the process's working folder; the paths in the listing and the
// cache keys are relative too.
std::string projectsDir() { return "projects"; }

}  // namespace tv
