// One frame: the background, the current page, then the notice on top of everything.
#include "editor/game.h"
#include "editor/palette.h"

namespace tv::editor {

void Game::Draw(platform::Canvas& screen) {
  frameWanted = false;
  drawnKey = visibleStateKey();
  screen.FillRect(0, 0, kScreenW, kScreenH, colBg);
  switch (page) {
    case 0:
      drawHome(screen);
      break;
    case 1:
      drawNewProject(screen);
      break;
    case 2:
      drawOpenProject(screen);
      break;
    case 3:
      drawSingerPage(screen);
      break;
    case 4:
      drawEditorToolbar(screen);
      drawTrackBar(screen);
      drawRoll(screen);
      drawToolBar(screen);
      // Last, so that nothing of the roll paints over the menu and the dialog.
      if (exportMenu) drawExportMenu(screen);
      if (renameTrack) drawRenameDialog(screen);
      break;
    case 5:
      drawSettingPage(screen);
      break;
    case 7:
      drawToolboxPage(screen);
      break;
    default:
      break;
  }
  drawAskDialog(screen);
  drawNotice(screen);
}

}  // namespace tv::editor
