// The open-project page: the stored projects, UST, MIDI and MusicXML files as cards (the folder
// is listed on every frame and press, but each file is read only once and again when it
// changes); a card opens its project in the editor, a MIDI or MusicXML file as a new unsaved
// project.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "core/project_file.h"
#include "core/text.h"
#include "editor/game.h"
#include "editor/palette.h"
#include "editor/widgets.h"
#include "platform/text_measure.h"
#include "songio/song_file.h"
#include "songio/song_list.h"

namespace tv::editor {

namespace {

constexpr size_t kMaxCards = 8;

Rect projectCardRect(int i) { return {162 + (i % 2) * 436.0, 136 + (i / 2) * 104.0, 420, 88}; }
Rect emptyNewButton() { return {162, 216, 140, 38}; }

}  // namespace

void Game::drawOpenProject(Canvas& screen) const {
  drawSubHeader(screen, "打开工程", "选择一个工程继续编辑", lastMouse);
  std::vector<ProjectEntry> list = ListSongs(&projectList);
  if (list.empty()) {
    drawText(screen, "还没有工程", colDim, 162, 146, 16);
    drawText(screen, "去「新建工程」创建第一个吧", colDim, 162, 176, 12);
    btnAccent(screen, "新建工程", colAccent, emptyNewButton());
    return;
  }
  drawText(screen, fmt::format("工程列表（{}）", list.size()), colDim, 162, 108, 12);
  size_t shown = std::min(kMaxCards, list.size());
  for (size_t i = 0; i < shown; ++i) {
    const ProjectEntry& e = list[i];
    Rect r = projectCardRect(static_cast<int>(i));
    drawCard(screen, false, inside(lastMouse.x, lastMouse.y, r), r);
    drawText(screen, ellipsize(e.Name, 18, 17), colText, r.x + 16, r.y + 14, 15);
    std::string file = std::filesystem::path(e.Path).filename().string();
    double tagW = drawTag(screen, SongTag(file), false, r.x + 16, r.y + 44);
    drawText(screen, fmt::format("{} 个音符", e.Notes), colDim, r.x + 16 + tagW + 12, r.y + 47, 10);
    double fx = r.x + 420 - platform::TextWidth(file, 9) - 16;
    if (fx > r.x + 120) drawText(screen, file, colDim, fx, r.y + 47, 9);
  }
  double hintY = static_cast<double>((list.size() + 1) / 2) * 104 + 146;
  if (hintY < 690) drawText(screen, "点任意一张卡片打开工程", colDim, 162, hintY, 10);
}

void Game::handleOpenProject(int mx, int my) {
  if (my < 56 && onSubHeaderBack(mx, my)) {
    page = 0;
    return;
  }
  std::vector<ProjectEntry> list = ListSongs(&projectList);
  if (list.empty()) {
    if (inside(mx, my, emptyNewButton())) page = 1;
    return;
  }
  for (size_t i = 0; i < std::min(kMaxCards, list.size()); ++i) {
    if (!inside(mx, my, projectCardRect(static_cast<int>(i)))) continue;
    openProjectFile(list[i].Path);
    return;
  }
}

}  // namespace tv::editor
