/*
 * Drives the editor with simulated presses, moves, clicks and keys at fixed screen coordinates,
 * then checks the game's state and what a recorded drawing shows. Every test builds its own
 * driver, so each begins with the same five-note song and no open menu. Labels are matched whole
 * and positions are written as pixels, so a change to layout or wording must be carried over here.
 */
#include <gtest/gtest.h>

#include "editor/palette.h"
#include "editor/test_driver.h"
#include "render/params.h"

namespace tv::editor::test {
namespace {

using platform::DrawKind;
using platform::DrawOp;

TEST(Inspector, SliderFollowsTheDragAndSnapsToItsStep) {
  KeepVoiceParams keep;
  EditorDriver d;
  const int depthRowY = 312 + 2 * 32;  // vibrato depth, 0 … 2 semitones
  // The row starts at 376 and has index 2, the value dragParam takes. The readings fit a 118-pixel
  // track: 59 / 118 * 2 = 1.0.
  d.press(72 + 59, depthRowY + 20);
  EXPECT_EQ(d.game().dragParam, 2);
  EXPECT_DOUBLE_EQ(curParams().Get("vib_depth"), 1.0);
  EXPECT_EQ(d.draw().TextsEqual("1.00半音").size(), 1u);
  d.moveTo(72 + 30, 600);  // the row no longer matters while dragging
  // 30 / 118 * 2 is about 0.508, which snaps to 0.51.
  EXPECT_DOUBLE_EQ(curParams().Get("vib_depth"), 0.51);
  d.moveTo(500, 600);
  // Past the track's right end the value stops at the maximum.
  EXPECT_DOUBLE_EQ(curParams().Get("vib_depth"), 2.0);
  d.release(500, 600);
  EXPECT_EQ(d.game().dragParam, -1);
  // A drag still alive after the release would pull the value down to 0 here.
  d.moveTo(72, 600);
  EXPECT_DOUBLE_EQ(curParams().Get("vib_depth"), 2.0);
  EXPECT_EQ(d.game().history.Depth(), 0);  // parameters are not undoable

  // Between the rows of the panel nothing is taken; right of it the roll has the press.
  d.press(100, 220);
  EXPECT_EQ(d.game().dragParam, -1);
  d.release(100, 220);
}

TEST(ToolBar, ToolButtonsAndThePitMenu) {
  EditorDriver d;
  d.click(100, 717);
  EXPECT_EQ(d.game().toolMode, 1);
  d.click(200, 717);
  EXPECT_TRUE(d.game().pitMenu);
  // While the menu is open a press on the roll only closes it.
  d.click(700, 500);
  EXPECT_FALSE(d.game().pitMenu);
  EXPECT_EQ(d.game().toolMode, 1);
  d.click(200, 717);
  // Rows are 26 pixels high and stack upwards from 688, so this hits y = 620, in the third row
  // from the bottom. Choosing it also switches toolMode to 2.
  d.click(200, 688 - 3 * 26 + 10);  // "正弦"
  EXPECT_FALSE(d.game().pitMenu);
  EXPECT_EQ(d.game().pitTool, 3);
  EXPECT_EQ(d.game().toolMode, 2);
  EXPECT_EQ(d.draw().TextsEqual("PIT · 正弦").size(), 1u);
  d.click(40, 717);
  EXPECT_EQ(d.game().toolMode, 0);
  EXPECT_EQ(d.draw().TextsEqual("PIT").size(), 1u);
}

TEST(ToolBar, AiModeMenuItemsCanBeChosen) {
  EditorDriver d;
  d.click(650, 717);
  EXPECT_TRUE(d.game().aiMenu);
  EXPECT_EQ(d.draw().TextsEqual("音频转歌词").size(), 1u);
  d.click(650, 688 - 26 + 10);  // the second mode, above the bar
  EXPECT_FALSE(d.game().aiMenu);
  EXPECT_EQ(d.game().aiMode, 1);
  d.click(650, 717);
  d.click(650, 717);  // the box closes its own menu
  EXPECT_FALSE(d.game().aiMenu);
  EXPECT_EQ(d.game().aiMode, 1);
}

TEST(ToolBar, UndoRedoButtonsAndTheirState) {
  EditorDriver d;
  auto undoFace = [&] {
    platform::RecordingCanvas c = d.draw();
    // The undo button is recognised by the top-left corner of its fill.
    int i = c.Find(DrawKind::FillRect, [](const DrawOp& op) { return op.x == 304 && op.y == 703; });
    return c.ops()[static_cast<size_t>(i)].color;
  };
  EXPECT_EQ(undoFace(), colSubtle);
  // The greyed button still takes the click and answers with a notice.
  d.click(320, 717);
  EXPECT_EQ(d.game().notice, "没有可撤销的操作");
  d.game().selected = 0;
  d.key(Key::Delete);
  EXPECT_EQ(undoFace(), colPanel);
  d.click(320, 717);
  EXPECT_EQ(d.game().notice, "已撤销");
  EXPECT_EQ(d.notes().size(), 5u);
  d.click(360, 717);
  EXPECT_EQ(d.game().notice, "已重做");
  EXPECT_EQ(d.notes().size(), 4u);
}

// With nothing selected the line counts the song's notes. A single note shows pitch, lyric and
// length, even when only selected names it and selSet is empty; several show just their number.
TEST(ToolBar, StatusLine) {
  struct Case {
    int toolMode;
    std::set<int> selSet;
    int selected;
    const char* text;
  } cases[] = {
      {0, {}, -1, "选择   5 音符"},
      {1, {1}, 1, "音符画笔   D4 ze 1.00拍"},
      {0, {}, 4, "选择   G4 ta 2.00拍"},
      {2, {1, 3}, 3, "PIT · 自由绘制   已选 2 个音符"},
  };
  for (const Case& c : cases) {
    EditorDriver d;
    d.game().toolMode = c.toolMode;
    d.game().selSet = c.selSet;
    d.game().selected = c.selected;
    EXPECT_EQ(d.draw().TextsEqual(c.text).size(), 1u) << c.text;
  }
}

TEST(ToolBar, WithoutAiAssistTheModeBoxIsGone) {
  EditorDriver d;
  d.game().settings->UseAIAssist = false;
  EXPECT_TRUE(d.draw().TextsEqual("音频转音高").empty());
  // The setting takes effect at the next draw, with the same driver.
  d.game().settings->UseAIAssist = true;
  EXPECT_EQ(d.draw().TextsEqual("音频转音高").size(), 1u);
}

}  // namespace
}  // namespace tv::editor::test
