// The bottom tool bar: select / note pencil / PIT tools with its menu, undo and redo, the AI
// mode box with its menu, the status line and the last autosave time.
#include <algorithm>
#include <ctime>
#include <fmt/format.h>

#include "editor/controls.h"
#include "editor/palette.h"
#include "editor/tool_tables.h"

namespace tv::editor {

using platform::Canvas;
using platform::PointF;

namespace {

// Paints the bar across the bottom of the window and answers presses on it. drawToolBar only reads
// Game's state and handleToolBar changes it, so a press shows in the next drawing. The two share
// the menu item rectangles, but each spells out the button positions itself, so a button has to be
// moved in both. toolName and jobProgressText feed the status line, where a running export or
// render hides the selection.
constexpr Color kPitActiveFace{232, 240, 253, 255};

// Items stack upwards from the bar: item 0 starts at y 532 and item 5 at 662, ending at 686, just
// above the bar's top edge at 694. The 6 has to match the size of pitTools, as the 2 below matches
// aiModes.
Rect toolPitItemRect(int i) { return {168, 688.0 - (6 - i) * 26, 124, 24}; }
Rect toolAIModeItemRect(int i) { return {600, 688.0 - (2 - i) * 26, 150, 24}; }

void chevron(Canvas& c, double x, Color col) {
  drawLine(c, x, 715, x + 4, 719, 1.5, col);
  drawLine(c, x + 4, 719, x + 8, 715, 1.5, col);
}

}  // namespace

std::string Game::jobProgressText() const {
  // An export wins when both flags are set. The empty string tells drawToolBar that the line is
  // free for the selection.
  const char* doing = exporting ? "导出中" : rendering ? "渲染中" : nullptr;
  if (!doing) return "";
  const WorkProgress& progress = exporting ? *exportProgress : *renderProgress;
  const size_t total = progress.total.load();
  // A DiffSinger bank sings the song in one piece: there is nothing to count.
  if (total == 0) return fmt::format("{}…", doing);
  // The two counters are loaded one after the other, so done is capped at total to keep the share
  // within 100%. The division rounds down: 37 of 120 shows 30%, and 100% appears only when every
  // note is done.
  const size_t done = std::min(progress.done.load(), total);
  return fmt::format("{} {}%  {}/{} 个音符", doing, done * 100 / total, done, total);
}

// A pitTool outside the table gets the select tool's name instead of reading past the end.
std::string Game::toolName() const {
  if (toolMode == 1) return "音符画笔";
  if (toolMode == 2 && pitTool >= 0 && pitTool < static_cast<int>(pitTools.size())) {
    return fmt::format("PIT · {}", pitTools[static_cast<size_t>(pitTool)].name);
  }
  return "选择";
}

void Game::drawToolBar(Canvas& screen) const {
  fillRect(screen, {0, 694, 1180, 46}, colPanel);
  drawLine(screen, 0, 694, 1180, 694, 1, colLine);

  // Returns the colour that the button's icon and label must use to stand out on the face just
  // drawn.
  auto toolButton = [&](const Rect& r, bool active) {
    fillRect(screen, r, active ? colAccent : colSubtle);
    strokeRect(screen, r, 1, active ? colAccent : colLine);
    return active ? colWhite : colDim;
  };
  Color sel = toolButton({10, 703, 60, 28}, toolMode == 0);
  drawLine(screen, 23, 709, 23, 725, 2, sel);
  drawLine(screen, 23, 709, 33, 717, 2, sel);
  drawLine(screen, 33, 717, 23, 719, 2, sel);
  txt(screen, "选择", sel, 42, 710, 11);
  Color pen = toolButton({76, 703, 78, 28}, toolMode == 1);
  drawToolIcon(screen, 0, pen, 94, 717);
  drawLine(screen, 100, 723, 106, 713, 1.5, pen);
  txt(screen, "音符", pen, 108, 710, 11);

  Rect pitBtn{168, 703, 124, 28};
  Color pitCol = colDim;
  if (toolMode == 2) {
    fillRect(screen, pitBtn, kPitActiveFace);
    strokeRect(screen, pitBtn, 1, colAccent);
    pitCol = colAccent;
  } else {
    toolButton(pitBtn, false);
  }
  txt(screen, toolMode == 2 ? toolName() : std::string("PIT"), pitCol, 178, 710, 11);
  chevron(screen, 274, pitCol);
  if (pitMenu) {
    for (int i = 0; i < static_cast<int>(pitTools.size()); ++i) {
      Rect r = toolPitItemRect(i);
      fillRect(screen, r, inside(lastMouse.x, lastMouse.y, r) ? colHover : colPanel);
      strokeRect(screen, r, 1, colLine);
      Color col = i == pitTool ? colAccent : colText;
      drawToolIcon(screen, pitTools[static_cast<size_t>(i)].icon, col, r.x + 16, r.y + 12);
      txt(screen, pitTools[static_cast<size_t>(i)].name, col, r.x + 32, r.y + 5, 10);
    }
  }

  drawLine(screen, 296, 706, 296, 728, 1, colLine2);
  drawUndoBtn(screen, history.CanUndo(&proj), false, {304, 703, 34, 28});
  drawUndoBtn(screen, history.CanRedo(&proj), true, {342, 703, 34, 28});

  if (settings && settings->UseAIAssist) {
    drawLine(screen, 590, 706, 590, 728, 1, colLine2);
    Rect box{600, 703, 150, 28};
    fillRect(screen, box, colSubtle);
    strokeRect(screen, box, 1, colLine);
    // The remainder keeps the index inside the two-entry table: an aiMode of 3 reads as 1.
    txt(screen, aiModes[static_cast<size_t>(aiMode % 2)], colText, 610, 710, 11);
    chevron(screen, 732, colDim);
    if (aiMenu) {
      for (int i = 0; i < static_cast<int>(aiModes.size()); ++i) {
        Rect r = toolAIModeItemRect(i);
        fillRect(screen, r, inside(lastMouse.x, lastMouse.y, r) ? colHover : colPanel);
        strokeRect(screen, r, 1, colLine);
        txt(screen, aiModes[static_cast<size_t>(i)], i == aiMode % 2 ? colAccent : colText,
            r.x + 12, r.y + 5, 10);
      }
    }
  }

  drawLine(screen, 836, 706, 836, 728, 1, colLine2);
  auto selectionStatus = [&] {
    // A single note is described in full, two or more are counted, and otherwise the project's
    // total is shown. isNote is asked before selected is used as an index, since it is -1 when
    // nothing is selected.
    if (selSet.size() <= 1 && isNote(selected)) {
      const Note& n = proj.Notes[static_cast<size_t>(selected)];
      return fmt::format("{}   {} {} {:.2f}拍", toolName(), noteName(n.Pitch), n.Lyric, n.Length);
    }
    if (selSet.size() >= 2) return fmt::format("{}   已选 {} 个音符", toolName(), selSet.size());
    return fmt::format("{}   {} 音符", toolName(), proj.Notes.size());
  };
  // A long render's progress takes the line while it runs.
  std::string status = jobProgressText();
  if (status.empty()) status = selectionStatus();
  txt(screen, status, colText, 848, 710, 10);

  // A default time point means no autosave has happened yet, so no time is drawn.
  if (lastAutoSave != TimePoint{}) {
    std::time_t t = Clock::to_time_t(lastAutoSave);
    std::tm local{};
    localtime_r(&t, &local);
    txt(screen, fmt::format("自动保存 {:02}:{:02}", local.tm_hour, local.tm_min), colDim, 1084, 710,
        9);
  }
}

void Game::handleToolBar(int mx, int my) {
  if (pitMenu) {
    for (int i = 0; i < static_cast<int>(pitTools.size()); ++i) {
      if (inside(mx, my, toolPitItemRect(i))) {
        pitTool = i;
        // Choosing a curve also enters PIT mode, because toolName names the curve only in that
        // mode.
        toolMode = 2;
        pitMenu = false;
        return;
      }
    }
    // A press that misses the items closes the menu and still counts: at (40, 717) it goes on to
    // pick the select tool.
    pitMenu = false;
  }
  // The AI menu opens upwards like the PIT menu, so its items are taken before presses above
  // the bar are cut off.
  if (aiMenu) {
    for (int i = 0; i < static_cast<int>(aiModes.size()); ++i) {
      if (inside(mx, my, toolAIModeItemRect(i))) {
        aiMode = i;
        aiMenu = false;
        return;
      }
    }
    aiMenu = false;
    // Without this return the same press would reach the last branch below and open the menu
    // again.
    if (my >= 703 && my <= 731 && mx >= 600 && mx <= 750) return;  // a press on the box closes it
  }
  if (my < 694 || my < 703 || my > 731) return;
  // Both edges count, as in 10 to 70 for a button 60 wide; a press in a gap, say at x 72, does
  // nothing.
  if (mx >= 10 && mx <= 70) {
    toolMode = 0;
  } else if (mx >= 76 && mx <= 154) {
    toolMode = 1;
  } else if (mx >= 168 && mx <= 292) {
    pitMenu = !pitMenu;
  } else if (mx >= 304 && mx <= 338) {
    undo();
  } else if (mx >= 342 && mx <= 376) {
    redo();
  } else if (mx >= 600 && mx <= 750) {
    aiMenu = true;
  }
}

}  // namespace tv::editor
