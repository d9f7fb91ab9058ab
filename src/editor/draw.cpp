// One frame: the background, the current page, then the notice on top of everything.
#include "editor/game.h"
#include "editor/palette.h"

namespace tv::editor {

void Game::Draw(platform::Canvas& screen) {
  screen.FillRect(0, 0, kScreenW, kScreenH, colBg);
  if (page == 4) {
    drawEditorToolbar(screen);
    drawTrackBar(screen);
    drawRoll(screen);
    drawToolBar(screen);
  }
  drawNotice(screen);
}

}  // namespace tv::editor
