// The export button's menu (its arrow): the song as a WAV file (the button itself), as MIDI
// for a DAW or as UST for UTAU, each into the export folder under the project's name.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "core/file_io.h"
#include "core/project_file.h"
#include "editor/controls.h"
#include "editor/palette.h"
#include "songio/song_file.h"

namespace tv::editor {

using platform::Canvas;

namespace {

constexpr std::array<const char*, 3> kExportItems = {"导出 WAV 音频", "导出 MIDI 文件",
                                                     "导出 UST 文件"};

}  // namespace

Rect Game::exportMenuRect() const { return {toolbarButtonsX() + 148, 44, 132, 3 * 28.0 + 8}; }

Rect Game::exportMenuItemRect(int i) const {
  Rect m = exportMenuRect();
  return {m.x + 4, m.y + 4 + 28.0 * i, m.w - 8, 28};
}

void Game::drawExportMenu(Canvas& screen) const {
  Rect m = exportMenuRect();
  fillRect(screen, {m.x + 3, m.y + 3, m.w, m.h}, Color{0, 0, 0, 26});
  fillRect(screen, m, colPanel);
  strokeRect(screen, m, 1, colAccent);
  for (int i = 0; i < static_cast<int>(kExportItems.size()); ++i) {
    Rect r = exportMenuItemRect(i);
    if (inside(lastMouse.x, lastMouse.y, r)) fillRect(screen, r, colHover);
    txt(screen, kExportItems[static_cast<size_t>(i)], colText, r.x + 12, r.y + 7, 12);
  }
}

void Game::handleExportMenu(int mx, int my) {
  exportMenu = false;
  for (int i = 0; i < static_cast<int>(kExportItems.size()); ++i) {
    if (!inside(mx, my, exportMenuItemRect(i))) continue;
    if (i == 0) exportProject();
    if (i == 1) exportSong(".mid");
    if (i == 2) exportSong(".ust");
    return;
  }
}

void Game::exportSong(const std::string& ext) {
  // The active track may be empty while the others hold the song.
  proj.syncActive();
  const bool anyNotes = std::any_of(proj.Tracks.begin(), proj.Tracks.end(),
                                    [](const Track& t) { return !t.Notes.empty(); });
  if (!anyNotes) {
    setNotice("工程里还没有音符");
    return;
  }
  std::string folder = settings ? settings->ExportDir.get() : std::string("exports");
  if (Status s = MakeDirs(folder); !s) {
    setNotice("导出失败: " + s.error().text());
    return;
  }
  std::string path = (std::filesystem::path(folder) / (SanitizeFileName(proj.Name) + ext)).string();
  Result<ExportResult> done = ExportSong(proj, path);
  if (!done) {
    setNotice("导出失败: " + done.error().text());
    return;
  }
  const std::string kind = ext == ".mid" ? "MIDI" : "UST";
  setNotice(done->files.size() == 1 ? fmt::format("已导出 {} → {}", kind, path)
                                    : fmt::format("已导出 {} → {}（每条音轨一个文件，共 {} 个）",
                                                  kind, path, done->files.size()));
}

}  // namespace tv::editor
