/*
 * Drives the lyric box through simulated clicks, keys and typed text, and calls applyLyrics
 * directly with sample strings. The box tests follow one edit from opening to commit or cancel,
 * then check where the box lands and what it draws. The applyLyrics tests compare the resulting
 * lyrics and the exact notice, then undo. Tests build their own EditorDriver, whose starting notes
 * carry the lyrics "ka", "ze", "no", "u" and "ta" that the expectations rely on.
 */
#include <gtest/gtest.h>

#include "editor/palette.h"
#include "editor/test_driver.h"

namespace tv::editor::test {
namespace {

TEST(LyricBox, DoubleClickOpensItAndEnterCommitsWithoutHistory) {
  EditorDriver d;
  auto [x, y] = d.on(2);
  d.click(x, y);
  d.advance(std::chrono::milliseconds(300));
  d.press(x + 3, y - 3);
  EXPECT_TRUE(d.game().editingLyric);
  EXPECT_EQ(d.game().lyricNote, 2);
  EXPECT_EQ(d.game().lyricBuf, "no");
  EXPECT_EQ(d.game().selected, 2);
  EXPECT_EQ(d.game().selSet, (std::set<int>{2}));
  d.release(x + 3, y - 3);

  // Read after the opening clicks, so the comparison at the end covers only the edit itself.
  auto depth = d.game().history.Depth();
  d.key(Key::Delete);  // the box takes all input
  EXPECT_EQ(d.notes().size(), 5u);
  d.key(Key::Backspace);
  // Backspace has cut "no" to "n", so 23 of these 26 characters fit before the limit of 24.
  d.type("一二三四五六七八九十一二三四五六七八九十一二三四五六");
  EXPECT_EQ(RuneCount(d.game().lyricBuf), 24u);
  EXPECT_TRUE(HasPrefix(d.game().lyricBuf, "n一二"));
  d.key(Key::Enter);
  EXPECT_FALSE(d.game().editingLyric);
  EXPECT_EQ(d.notes()[2].Lyric, d.game().lyricBuf);
  EXPECT_EQ(d.game().history.Depth(), depth);
}

TEST(LyricBox, SlowOrDistantSecondClicksAreNotDoubleClicks) {
  struct Case {
    int ms, dx, dy;
    // The cases sit on both sides of the limits: 399 ms and 8 pixels still open the box, while 400
    // ms or 9 pixels in either direction do not.
    bool opens;
  } cases[] = {{399, 8, 8, true}, {400, 0, 0, false}, {100, 9, 0, false}, {100, -9, 0, false}};
  for (const Case& c : cases) {
    EditorDriver d;
    // A longer note leaves room for the shifted second click, so distance rather than a missed
    // note decides the result.
    d.notes()[0].Length = 2;
    auto [x, y] = d.on(0, 40);
    d.click(x, y);
    d.advance(std::chrono::milliseconds(c.ms));
    d.click(x + c.dx, y + c.dy);
    EXPECT_EQ(d.game().editingLyric, c.opens) << c.ms << " ms, " << c.dx << ", " << c.dy;
  }
}

TEST(LyricBox, EscapeCancelsClicksOutsideCommitAndInsideDoNothing) {
  EditorDriver d;
  d.game().beginLyricEdit(0);
  d.type("x");
  d.key(Key::Escape);
  EXPECT_FALSE(d.game().editingLyric);
  EXPECT_EQ(d.notes()[0].Lyric, "ka");

  d.game().beginLyricEdit(0);
  Rect r = d.game().lyricBoxRect();
  // Two presses empty the two-letter lyric "ka".
  d.key(Key::Backspace);
  d.key(Key::Backspace);
  d.click(static_cast<int>(r.x + r.w), static_cast<int>(r.y) + 1);  // the edge counts as inside
  EXPECT_TRUE(d.game().editingLyric);
  d.click(900, 600);
  EXPECT_FALSE(d.game().editingLyric);
  EXPECT_EQ(d.notes()[0].Lyric, "");  // an empty box empties the lyric
}

TEST(LyricBox, PlacementStaysOnScreen) {
  EditorDriver d;
  // The x values follow from 68 pixels a beat starting at 250: beat 3 gives 250 + 204 = 454. Beat
  // 13 gives 1134, which would run past 1170 and is pulled back to 1020. Beat 0 scrolled by 2
  // gives 114, which becomes 254.
  struct Case {
    double beat;
    int64_t pitch;
    double scrollBeat;
    double x, y;
  } cases[] = {
      {0, 60, 0, 250, d.game().pitchToY(60) + 24},         // at the song start
      {3, 60, 0, 454, d.game().pitchToY(60) + 24},         // plain: under the note
      {13, 60, 0, 1020, d.game().pitchToY(60) + 24},       // near the right edge
      {0, 60, 2, 254, d.game().pitchToY(60) + 24},         // scrolled off to the left
      {3, 45, 0, 454, d.game().pitchToY(45) - 46},         // near the bottom: above the note
  };
  for (const Case& c : cases) {
    d.notes() = {EditorDriver::note(c.pitch, c.beat, 1, "a")};
    d.game().scrollBeat = c.scrollBeat;
    d.game().lyricNote = 0;
    Rect r = d.game().lyricBoxRect();
    EXPECT_DOUBLE_EQ(r.x, c.x) << "beat " << c.beat;
    EXPECT_DOUBLE_EQ(r.y, c.y);
    EXPECT_EQ(r.w, 150);
    EXPECT_EQ(r.h, 40);
  }
  // Only one note is left, so index 3 is no note and the rectangle comes back empty.
  d.game().lyricNote = 3;
  EXPECT_EQ(d.game().lyricBoxRect().w, 0);
}

TEST(LyricBox, DrawingShowsThePlaceholderAndABlinkingCaret) {
  EditorDriver d;
  d.game().beginLyricEdit(1);
  d.game().lyricBuf.clear();
  Rect r = d.game().lyricBoxRect();
  // The caret is recognised by its colour and its 2 by 22 size; -1 means it was not drawn.
  auto caretAt = [&](platform::RecordingCanvas& c) {
    return c.Find(platform::DrawKind::FillRect, [&](const platform::DrawOp& op) {
      return op.color == colAccent && op.w == 2 && op.h == 22;
    });
  };
  // 60 / 30 is 2, an even phase, so the caret shows; 30 / 30 is 1 and hides it.
  d.game().frames = 60;
  platform::RecordingCanvas c = d.draw();
  ASSERT_EQ(c.TextsEqual("（空）").size(), 1u);
  EXPECT_EQ(c.TextsEqual("改歌词 (回车确认)").size(), 1u);
  int caret = caretAt(c);
  ASSERT_GE(caret, 0);
  // Ten pixels of padding plus one, as the empty text has no width.
  EXPECT_FLOAT_EQ(c.ops()[caret].x, static_cast<float>(r.x + 11));
  d.game().frames = 30;
  c = d.draw();
  EXPECT_EQ(caretAt(c), -1);
  EXPECT_FALSE(d.game().playing);
}

TEST(ApplyLyrics, OneCharacterPerNote) {
  // A lyric list ending in "ta" shows that a note without a character keeps its own. The last case
  // has 26 characters, so its notice is cut to 24 and an ellipsis while the notes still take the
  // first five.
  struct Case {
    const char* text;
    std::vector<std::string> lyrics;
    const char* notice;
  } cases[] = {
      {"你好，世界。", {"你", "好", "世", "界", "ta"}, "识别到「你好世界」，已填入 4 个音符"},
      {"ka ki", {"k", "a", "k", "i", "ta"}, "识别到「kaki」，已填入 4 个音符"},
      {"一二三四五六七", {"一", "二", "三", "四", "五"}, "识别到「一二三四五六七」，已填入 5 个音符"},
      {"\t，。！？…—!?:;.,\n\r ", {"ka", "ze", "no", "u", "ta"}, "没有识别到歌词"},
      {"一二三四五六七八九十一二三四五六七八九十一二三四五六",
       {"一", "二", "三", "四", "五"},
       "识别到「一二三四五六七八九十一二三四五六七八九十一二三四…」，已填入 5 个音符"},
  };
  for (const Case& c : cases) {
    EditorDriver d;
    d.game().applyLyrics(c.text);
    std::vector<std::string> got;
    for (const Note& n : d.notes()) got.push_back(n.Lyric);
    EXPECT_EQ(got, c.lyrics) << c.text;
    EXPECT_EQ(d.game().notice, c.notice);
  }
  EditorDriver d;
  d.notes().clear();
  d.game().applyLyrics("啊，");
  EXPECT_EQ(d.game().notice, "识别到「啊」，但当前音轨没有音符");
}

// Two notes change, and a single Ctrl+Z must bring both back.
TEST(ApplyLyrics, IsOneUndoStep) {
  EditorDriver d;
  d.game().applyLyrics("你好");
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(d.notes()[0].Lyric, "ka");
  EXPECT_EQ(d.notes()[1].Lyric, "ze");
}

}  // namespace
}  // namespace tv::editor::test
