// Songs of other programs (MIDI, MusicXML) open as new unsaved projects: from the open-project
// page or dropped onto the window. What the import changed goes to the log.
#include <fmt/format.h>

#include "core/log.h"
#include "editor/game.h"
#include "songio/song_file.h"

namespace tv::editor {

void Game::openSongFile(const std::string& path) {
  // Imported before anything is asked: a file that does not import leaves the edits alone.
  Result<ImportedSong> song = ImportSong(path);
  if (!song) {
    setNotice("导入失败: " + song.error().text());
    return;
  }
  Project& p = song->project;
  std::vector<std::string> changes = song->report.Messages(p.Tempo);
  for (const std::string& line : changes) Log("导入 {}: {}", path, line);
  size_t notes = 0;
  for (const Track& t : p.Tracks) notes += t.Notes.size();
  std::string notice =
      fmt::format("已导入「{}」：{} 条音轨，{} 个音符{}", p.Name, p.Tracks.size(), notes,
                  changes.empty() ? "" : fmt::format("（{} 条说明见日志）", changes.size()));
  askBeforeLeaving([this, p = std::move(p), notice = std::move(notice)]() mutable {
    // No Path: saving asks for nothing and writes a new project file, never the song file.
    replaceProject(std::move(p), true);
    page = 4;
    setNotice(notice);
  });
}

}  // namespace tv::editor
