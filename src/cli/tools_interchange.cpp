// Song interchange tools: --import (MIDI, MusicXML, UST → project) and --export (project →
// MIDI or UST).
#include <fmt/format.h>

#include "cli/same_file.h"
#include "cli/tools.h"
#include "core/log.h"
#include "core/project_file.h"
#include "songio/song_file.h"

namespace tv::cli {

namespace {

// Counts the notes of the tracks, not the project's own note list, so the total agrees with the
// lines printed for each track.
size_t totalNotes(const Project& p) {
  size_t n = 0;
  for (const Track& t : p.Tracks) n += t.Notes.size();
  return n;
}

}  // namespace

void RunImport(Args args) {
  // The check uses the path the project is really saved under, which may differ from the one
  // typed, and comes before anything is read or written.
  RefuseOutputOverInput(args[0], ProjectSavePath(args[1]));
  Result<ImportedSong> song = ImportSong(args[0]);
  if (!song) Fatal("导入失败: {}", song.error().text());
  Project& p = song->project;
  Log("已导入「{}」  {} BPM  {} 条音轨  {} 个音符", p.Name, p.Tempo, p.Tracks.size(),
      totalNotes(p));
  for (const Track& t : p.Tracks) Log("  音轨「{}」 {} 个音符", t.Name, t.Notes.size());
  // The report is printed before saving, so it is seen even if the save fails.
  for (const std::string& line : song->report.Messages(p.Tempo)) Log("{}", line);
  if (Status s = SaveProject(p, args[1]); !s) Fatal("保存失败: {}", s.error().text());
  Log("已保存 {}", ProjectSavePath(args[1]));
}

void RunExport(Args args) {
  RefuseOutputOverInput(args[0], args[1]);
  Result<Project> p = LoadProject(args[0]);
  if (!p) Fatal("打开失败: {}", p.error().text());
  Result<ExportResult> done = ExportSong(*p, args[1]);
  if (!done) Fatal("导出失败: {}", done.error().text());
  for (const std::string& line : done->report.Messages(p->Tempo)) Log("{}", line);
  // One export can write several files; each is logged with its own path and counts, and with a
  // note when it was written as UTF-8.
  for (const ExportedFile& f : done->files) {
    Log("已导出「{}」  {} 条音轨  {} 个音符 → {}{}", p->Name, f.tracks, f.notes, f.path,
        f.utf8 ? "（有 Shift-JIS 写不下的字，按 UTF-8 写出）" : "");
  }
}

}  // namespace tv::cli
