/*
 * Drives the editor's note area through simulated mouse, keys, wheel and clock, then checks the
 * notes, selection and scroll state or the recorded drawing operations. Expected values are worked
 * out by hand from one geometry: beat 0 lies at x 250 with 68 px to a beat, and the pitch 96 row
 * starts at y 162 with 18 px to a row, both shifted by the scroll. Apart from the first test,
 * which sets up the shared game itself, the tests build an EditorDriver whose starting song has
 * five notes, and several replace those notes. Notes are named by index, so an edit that deletes
 * or re-sorts them changes what an index means, and later steps rely on the new numbering.
 */
#include <gtest/gtest.h>

#include "editor/palette.h"
#include "editor/test_driver.h"

namespace tv::editor::test {
namespace {

using platform::DrawKind;
using platform::DrawOp;

// Scroll 0 makes the numbers easy to follow: (318 − 250) / 68 is beat 1, and y 162 is the top of
// pitch 96.
TEST(RollGeometry, ConversionsAndNames) {
  g = NewGame();
  g->scrollPitch = 0;
  EXPECT_EQ(g->beatToX(0), 250);
  EXPECT_EQ(g->xToBeat(318), 1);
  EXPECT_EQ(g->pitchToY(96), 162);
  EXPECT_EQ(g->yToPitch(162), 96);
  EXPECT_EQ(g->yToPitch(179.9), 96);
  // A row includes its top pixel but not its bottom one: 162 up to 179.9 is pitch 96, and 180 =
  // 162 + 18 already belongs to 95.
  EXPECT_EQ(g->yToPitch(180), 95);
  // With a fractional scroll, rows no longer start on whole pixels, so the loop checks the
  // relation instead of fixed values: the row found for y must start at or above y and end below
  // it.
  g->scrollPitch = 22.7;
  for (double y : {162.0, 170.5, 401.4, 417.3, 693.0}) {
    int p = g->yToPitch(y);
    EXPECT_LE(g->pitchToY(p), y);
    EXPECT_GT(g->pitchToY(p) + 18, y);
  }
  // At the deepest scroll the row of pitch 36 starts at the bottom edge, out of view.
  g->scrollPitch = kMaxScrollPitch;
  EXPECT_NEAR(g->pitchToY(36), 694, 1e-9);
  EXPECT_EQ(clampScrollPitch(100), kMaxScrollPitch);
  // 0.125 is exactly half of a quarter-beat step; halves round away from zero, on both sides of
  // it.
  EXPECT_EQ(snap(0.125), 0.25);
  EXPECT_EQ(snap(-0.125), -0.25);
  EXPECT_EQ(noteName(60), "C4");
  EXPECT_EQ(noteName(61), "C#4");
  EXPECT_EQ(noteName(-1), "B-1");
  EXPECT_TRUE(isBlackKey(61));
  EXPECT_FALSE(isBlackKey(64));
}

TEST(RollDrag, MoveSnapsToQuarterBeatsAndRows) {
  // Offsets are in pixels from the press. Horizontally a quarter beat is 17 px, so 8 px (0.47 of a
  // step) rounds to nothing; vertically 18 px make a row, and a negative dy raises the pitch.
  struct Case {
    int dx, dy;
    double beat;
    int64_t pitch;
  } cases[] = {
      {34, 0, 0.5, 60},   // half a beat
      {33, 0, 0.5, 60},   // 33/68 × 4 = 1.94 quarters → 2
      {8, 0, 0, 60},      // too little to move
      {0, -27, 0, 62},    // 1.5 rows → 2
      {0, 26, 0, 59},     // 1.44 rows → 1
      {-200, 0, 0, 60},   // never before the song start
  };
  for (const Case& c : cases) {
    // A fresh driver for each case, so that every drag starts from the untouched song.
    EditorDriver d;
    // 20 px into a 68 px note stays clear of the last 10 px, where a press would resize instead of
    // move.
    auto [x, y] = d.on(0, 20);
    d.drag(x, y, x + c.dx, y + c.dy);
    SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy);
    const Note* moved = nullptr;
    // Looked up by lyric, because an index need not name the same note once a drag has re-sorted
    // the list.
    for (const Note& n : d.notes()) {
      if (n.Lyric == "ka") moved = &n;
    }
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->Beat, c.beat);
    EXPECT_EQ(moved->Pitch, c.pitch);
    // After the release no drag is active and there is no primary note.
    EXPECT_EQ(d.game().dragMode, 0);
    EXPECT_EQ(d.game().selected, -1);
  }
}

TEST(RollDrag, PitchStopsAt96AndTheNotesAreResortedAfterwards) {
  EditorDriver d;
  // At the starting scroll, pitch 95 would lie above the visible area, where the mouse cannot
  // reach it.
  d.game().scrollPitch = 0;
  d.notes() = {EditorDriver::note(95, 0, 1, "a"), EditorDriver::note(70, 2, 1, "b")};
  auto [x, y] = d.on(0, 20);
  // 54 px are three rows: 95 + 3 = 98, held at 96.
  d.drag(x, y, x, y - 54);
  EXPECT_EQ(d.notes()[0].Pitch, 96);

  // Moving "a" past "b" re-sorts by start; the selection follows the note.
  auto [ax, ay] = d.on(0, 20);
  // The position was asked for again since the note now sits one row higher. Three beats to the
  // right take it from 0 to 3, past "b" at 2.
  d.drag(ax, ay, ax + 68 * 3, ay);
  EXPECT_EQ(d.notes()[0].Lyric, "b");
  EXPECT_EQ(d.notes()[1].Lyric, "a");
  EXPECT_EQ(d.notes()[1].Beat, 3);
  EXPECT_EQ(d.game().selSet, (std::set<int>{1}));
}

TEST(RollDrag, PressOnTheLast10PixelsResizes) {
  // A 12-px note: its last 10 px resize, the first 2 px move.
  struct Case {
    int dxOnNote;
    // The expected dragMode: 1 moves, 2 resizes, and 0 elsewhere means no drag.
    int mode;
  } cases[] = {{1, 1}, {2, 1}, {3, 2}, {11, 2}};
  for (const Case& c : cases) {
    EditorDriver d;
    // 12.0 / 68 beats is 12 px wide. The boundary falls at 12 − 10 = 2, and pixel 2 itself still
    // moves.
    d.notes() = {EditorDriver::note(60, 1, 12.0 / 68, "a")};
    auto [x, y] = d.on(0, c.dxOnNote);
    d.press(x, y);
    EXPECT_EQ(d.game().dragMode, c.mode) << "at +" << c.dxOnNote;
  }
}

TEST(RollDrag, ResizingAMultiSelectionCapsTheOthersAt64ButNotThePrimary) {
  EditorDriver d;
  // Both notes start one beat long. The pressed note 0 is the primary one; note 1 follows as part
  // of the selection.
  d.game().selSet = {0, 1};
  auto [x, y] = d.on(0, 66);  // note 0's right edge
  d.press(x, y);
  ASSERT_EQ(d.game().dragMode, 2);
  // 70 beats to the right give 1 + 70 = 71 for both: the pressed note keeps 71, the other is cut
  // to 64.
  d.moveTo(x + 68 * 70, y);
  EXPECT_EQ(d.notes()[0].Length, 71);
  EXPECT_EQ(d.notes()[1].Length, 64);
  d.moveTo(x - 68 * 5, y);  // and never below a quarter beat
  // Five beats left of the press gives 1 − 5 = −4, raised to the minimum of 0.25.
  EXPECT_EQ(d.notes()[0].Length, 0.25);
  EXPECT_EQ(d.notes()[1].Length, 0.25);
  d.release(x - 68 * 5, y);
}

// The band must begin in empty space, since a press on a note starts a drag. It covers x 330 to
// 420, while note 1 spans 318 to 386 and note 2 spans 386 to 454, so overlapping a note is enough
// to select it. Note 0 ends at 318 and stays out.
TEST(RollSelection, RubberBandInAnyDirectionSelectsTheSameNotes) {
  // Notes 1 (beat 1, pitch 62) and 2 (beat 2, pitch 64); corners in empty space.
  const int left = 330, right = 420, top = 320, bottom = 385;
  const std::pair<std::pair<int, int>, std::pair<int, int>> bands[] = {
      {{left, top}, {right, bottom}},
      {{right, bottom}, {left, top}},
      {{right, top}, {left, bottom}},
      {{left, bottom}, {right, top}},
  };
  for (const auto& [from, to] : bands) {
    EditorDriver d;
    d.drag(from.first, from.second, to.first, to.second);
    EXPECT_EQ(d.game().selSet, (std::set<int>{1, 2}));
    // The lowest index in the band becomes the primary note, whichever corner the drag began at.
    EXPECT_EQ(d.game().selected, 1);
  }
}

TEST(RollSelection, ABandOf4PixelsIsAClick) {
  EditorDriver d;
  d.game().selSet = {0, 3};
  d.game().selected = 3;
  // Four pixels on both axes still count as a click, and a click on empty space clears the set and
  // the primary note.
  d.drag(700, 600, 704, 596);
  EXPECT_TRUE(d.game().selSet.empty());
  EXPECT_EQ(d.game().selected, -1);

  // With Shift held the click keeps the selection; Ctrl does not.
  d.game().selSet = {2};
  d.input().Press(Key::LeftShift);
  d.drag(700, 600, 702, 600);
  EXPECT_EQ(d.game().selSet, (std::set<int>{2}));
  d.input().Release(Key::LeftShift).Press(Key::LeftCtrl);
  d.drag(700, 600, 702, 600);
  EXPECT_TRUE(d.game().selSet.empty());
}

TEST(RollSelection, ShiftClickTogglesNotes) {
  EditorDriver d;
  d.input().Press(Key::LeftShift);
  auto [x1, y1] = d.on(1);
  auto [x3, y3] = d.on(3);
  d.click(x1, y1);
  d.advance(std::chrono::seconds(1));
  d.click(x3, y3);
  // Shift adds to the set, and the note clicked last becomes the primary one.
  EXPECT_EQ(d.game().selSet, (std::set<int>{1, 3}));
  EXPECT_EQ(d.game().selected, 3);
  d.advance(std::chrono::seconds(1));
  d.click(x1, y1);  // selected but not primary: leaves the selection
  EXPECT_EQ(d.game().selSet, (std::set<int>{3}));
  EXPECT_EQ(d.game().dragMode, 0);
}

TEST(RollPencil, AClickOnAnEmptyCellCreatesAOneBeatNote) {
  EditorDriver d;
  d.game().toolMode = 1;
  // Beat (700 − 250)/68 = 6.62 → 6.5; the row under y 600 is pitch 49.
  d.click(700, 600);
  ASSERT_EQ(d.notes().size(), 6u);
  // A reference into the note list: the next click inserts and sorts, so n must not be read after
  // it.
  const Note& n = d.notes()[5];
  EXPECT_EQ(n.Beat, 6.5);
  // The pitch follows from the current scroll: (600 − 162) / 18 + 22.7 = 47.03 rows below 96,
  // which is 49.
  EXPECT_EQ(n.Pitch, d.game().yToPitch(600));
  EXPECT_EQ(n.Length, 1);
  EXPECT_EQ(n.Lyric, "a");
  EXPECT_TRUE(n.Pit.empty());
  EXPECT_EQ(d.game().selected, 5);
  EXPECT_EQ(d.game().selSet, (std::set<int>{5}));

  // Created between existing notes, it is sorted into place and stays the selection.
  d.click(320, 600);  // beat 1.03 → 1, after "ze" which also starts at beat 1
  ASSERT_EQ(d.notes().size(), 7u);
  // Index 2, not 1: among notes with equal starts the new one comes last, and the selection index
  // follows it there.
  EXPECT_EQ(d.game().selected, 2);
  EXPECT_EQ(d.notes()[2].Beat, 1);
  EXPECT_EQ(d.notes()[1].Lyric, "ze");
  // A band with the pencil selects instead of creating.
  d.drag(330, 320, 420, 380);
  EXPECT_EQ(d.notes().size(), 7u);
}

TEST(RollDelete, RightClickDeletesTheSelectionOrJustTheNote) {
  EditorDriver d;
  // The clicked note is part of the selection, so both selected notes go: 5 − 2 = 3.
  d.game().selSet = {1, 2};
  auto [x2, y2] = d.on(2);
  d.click(x2, y2, MouseButton::Right);
  ASSERT_EQ(d.notes().size(), 3u);
  EXPECT_EQ(d.game().notice, "已删除 2 个音符");
  EXPECT_TRUE(d.game().selSet.empty());

  // Indices have closed up after the deletion: 1 now names "u", formerly note 3. Clicking note 0
  // leaves "u" alone but empties the set, whose indices would otherwise point at the wrong notes.
  d.game().selSet = {1};
  auto [x0, y0] = d.on(0);
  d.click(x0, y0, MouseButton::Right);  // not selected: only this note goes
  ASSERT_EQ(d.notes().size(), 2u);
  EXPECT_EQ(d.notes()[0].Lyric, "u");
  EXPECT_EQ(d.game().notice, "已删除音符「ka」");
  EXPECT_TRUE(d.game().selSet.empty());

  d.game().selSet = {0};
  d.game().selected = 0;
  d.click(900, 600, MouseButton::Right);  // empty space: only clears the selection
  EXPECT_EQ(d.notes().size(), 2u);
  EXPECT_TRUE(d.game().selSet.empty());
  EXPECT_EQ(d.game().selected, -1);
}

TEST(RollDelete, DeleteKeyUsesTheSelectionOrThePrimaryNote) {
  EditorDriver d;
  // Only the primary note is set, with an empty selection, so Delete falls back to it.
  d.game().selected = 4;
  d.key(Key::Delete);
  ASSERT_EQ(d.notes().size(), 4u);
  EXPECT_EQ(d.game().notice, "已删除 1 个音符");
  d.game().selSet = {0, 1, 7};  // 7 names no note and is skipped
  d.key(Key::Delete);
  ASSERT_EQ(d.notes().size(), 2u);
  // The notice counts the notes really removed, not the three indices in the set.
  EXPECT_EQ(d.game().notice, "已删除 2 个音符");
  TimePoint before = d.game().dirtyAt;
  // Less than the warm-up delay: a warm-up finishing between the two ticks would clear dirtyAt.
  d.advance(std::chrono::milliseconds(100));
  d.key(Key::Delete);  // nothing selected: nothing removed, but marked dirty
  EXPECT_EQ(d.notes().size(), 2u);
  EXPECT_GT(d.game().dirtyAt, before);
}

TEST(RollWheel, ScrollsOnlyInsideTheNoteArea) {
  EditorDriver d;
  double start = d.game().scrollPitch;
  // x 249 is one pixel left of the note area, which begins at 250.
  d.input().MoveTo(249, 400).Wheel(1);  // over the keyboard
  d.tick();
  EXPECT_EQ(d.game().scrollPitch, start);
  d.input().MoveTo(250, 400).Wheel(1);
  d.tick();
  // One wheel notch scrolls two rows; a positive turn goes towards higher pitches.
  EXPECT_DOUBLE_EQ(d.game().scrollPitch, start - 2);
  d.input().Wheel(-100);
  d.tick();
  EXPECT_EQ(d.game().scrollPitch, kMaxScrollPitch);
  // With Shift the wheel scrolls time, one beat a notch and in the same sense: −3 gives beat 3.
  // Shift stays down for the next turn, where 3 − 5 is held at 0.
  d.input().Press(Key::LeftShift).Wheel(-3);
  d.tick();
  EXPECT_EQ(d.game().scrollBeat, 3);
  d.input().Wheel(5);
  d.tick();
  EXPECT_EQ(d.game().scrollBeat, 0);
}

TEST(RollScrollBar, DraggingTheStripScrollsThePitch) {
  EditorDriver d;
  d.moveTo(1168, 400);
  EXPECT_TRUE(d.game().vscrollHot);
  // The strip runs from y 162 for 532 px; pressing halfway jumps straight to half the scroll
  // range.
  d.press(1168, 162 + 532 / 2);
  EXPECT_TRUE(d.game().vscrollDrag);
  EXPECT_NEAR(d.game().scrollPitch, kMaxScrollPitch / 2, 1e-9);
  // Far below the strip the drag still holds, and the scroll stops at its maximum.
  d.moveTo(1168, 2000);
  EXPECT_EQ(d.game().scrollPitch, kMaxScrollPitch);
  d.release(1168, 2000);
  EXPECT_FALSE(d.game().vscrollDrag);
}

TEST(RollKeys, ArrowsMoveTheSelectionWithinLimits) {
  // Up and Down step a row, or a quarter beat of length with Shift; Left and Right step a quarter
  // beat; the page keys step an octave. Results are clamped: 0.1 − 0.25 becomes 0, and 90 + 12 =
  // 102 becomes 96.
  struct Case {
    Key key;
    bool shift;
    Note before;
    double beat, length;
    int64_t pitch;
  } cases[] = {
      {Key::Down, true, EditorDriver::note(60, 1, 0.25, "a"), 1, 0.25, 60},
      {Key::Up, true, EditorDriver::note(60, 1, 64, "a"), 1, 64, 60},
      {Key::Up, false, EditorDriver::note(96, 1, 1, "a"), 1, 1, 96},
      {Key::Down, false, EditorDriver::note(40, 1, 1, "a"), 1, 1, 39},
      {Key::Left, false, EditorDriver::note(60, 0.1, 1, "a"), 0, 1, 60},
      {Key::Right, false, EditorDriver::note(60, 1, 1, "a"), 1.25, 1, 60},
      {Key::PageUp, false, EditorDriver::note(90, 1, 1, "a"), 1, 1, 96},
      {Key::PageDown, false, EditorDriver::note(50, 1, 1, "a"), 1, 1, 38},
  };
  for (const Case& c : cases) {
    EditorDriver d;
    d.notes() = {c.before};
    d.game().selSet = {0};
    if (c.shift) {
      d.key(c.key, {Key::LeftShift});
    } else {
      d.key(c.key);
    }
    EXPECT_EQ(d.notes()[0].Beat, c.beat);
    EXPECT_EQ(d.notes()[0].Length, c.length);
    EXPECT_EQ(d.notes()[0].Pitch, c.pitch);
  }
}

TEST(RollKeys, OnePressIsOneUndoStep) {
  EditorDriver d;
  d.game().selSet = {0, 1};
  d.key(Key::Up);
  d.key(Key::Up);
  EXPECT_EQ(d.notes()[0].Pitch, 62);
  // Two presses took the notes from 60 and 62 to 62 and 64; a single undo takes back only the
  // second, for both notes together.
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(d.game().notice, "已撤销");
  EXPECT_EQ(d.notes()[0].Pitch, 61);
  EXPECT_EQ(d.notes()[1].Pitch, 63);
}

// The recorded frame of the editor page: notes where the geometry says, selection colours.
TEST(RollDraw, NotesAreDrawnWithTheirSelectionState) {
  EditorDriver d;
  d.game().selSet = {1, 2};
  d.game().selected = 2;
  platform::RecordingCanvas c = d.draw();
  // Finds a fill by its top left corner and colour, giving a negative index if there is none. The
  // tolerance is needed as row positions are fractional at this scroll.
  auto fillAt = [&](double x, double y, Color col) {
    return c.Find(DrawKind::FillRect, [&](const DrawOp& op) {
      return op.color == col && std::abs(op.x - x) < 0.01 && std::abs(op.y - y) < 0.01;
    });
  };
  int n0 = fillAt(250, d.game().pitchToY(60), colNote);
  ASSERT_GE(n0, 0);
  // One pixel less than the beat and two less than the row, which leaves gaps between neighbouring
  // notes.
  EXPECT_EQ(c.ops()[n0].w, 67);
  EXPECT_EQ(c.ops()[n0].h, 16);
  EXPECT_GE(fillAt(318, d.game().pitchToY(62), colNoteSel), 0);
  // Note 2 starts at 250 + 2 × 68 = 386. Being primary it gets the white outline, while note 1 at
  // 318 is merely selected and gets the curve colour.
  EXPECT_GE(c.Find(DrawKind::StrokeRect,
                   [&](const DrawOp& op) { return op.x == 386 && op.color == colWhite; }),
            0);
  EXPECT_GE(c.Find(DrawKind::StrokeRect,
                   [&](const DrawOp& op) { return op.x == 318 && op.color == colCurve; }),
            0);
  ASSERT_EQ(c.TextsEqual("ka").size(), 1u);
  EXPECT_EQ(c.TextsEqual("ka")[0]->x, 254);
  EXPECT_EQ(c.TextsEqual("1/1").size(), 1u);
  EXPECT_EQ(c.TextsEqual("C4").size(), 1u);
  EXPECT_EQ(c.TextsEqual("2").size(), 1u);  // bar 2 at beat 4
  EXPECT_EQ(c.TextsEqual("2")[0]->x, 250 + 4 * 68 + 4);
  // The background must be drawn first, or it would cover the rest.
  EXPECT_EQ(c.ops().front().color, colBg);
}

TEST(RollDraw, UncertainNotesAreOutlinedUntilSelected) {
  EditorDriver d;
  d.notes()[0].Unsure = true;
  // Draws anew on each call, so the result reflects the state at that moment.
  auto outlines = [&] {
    platform::RecordingCanvas c = d.draw();
    return c.Find(DrawKind::StrokeRect, [&](const DrawOp& op) {
      return std::abs(op.x - 250.5) < 0.01 && op.w == 66 && op.color.a == 200;
    });
  };
  EXPECT_GE(outlines(), 0);
  d.game().selSet = {0};
  EXPECT_LT(outlines(), 0);  // the selection outline takes its place
}

TEST(RollDraw, NotesOutOfViewAreSkippedAndEdgesClipped) {
  EditorDriver d;
  d.notes() = {EditorDriver::note(60, 0, 1, "gone"), EditorDriver::note(60, 2, 20, "clip")};
  // The first note ends at beat 1, left of the view. The second starts at 250 + 0.5 × 68 = 284 and
  // would run on to 1644, but is cut at 1180.
  d.game().scrollBeat = 1.5;
  platform::RecordingCanvas c = d.draw();
  EXPECT_TRUE(c.TextsEqual("gone").empty());
  int i = c.Find(DrawKind::FillRect,
                 [](const DrawOp& op) { return op.color == colNote && op.y >= 162; });
  ASSERT_GE(i, 0);
  EXPECT_EQ(c.ops()[i].x, 284);
  EXPECT_EQ(c.ops()[i].x + c.ops()[i].w, 1180);
}

TEST(RollDraw, RubberBandAndPlayHead) {
  EditorDriver d;
  // The button stays down while drawing, because the band exists only during the drag.
  d.press(700, 600);
  d.moveTo(760, 640);
  platform::RecordingCanvas c = d.draw();
  EXPECT_GE(c.Find(DrawKind::StrokeRect,
                   [](const DrawOp& op) {
                     return op.x == 700 && op.y == 600 && op.w == 60 && op.h == 40;
                   }),
            0);
  d.release(760, 640);

  d.game().playing = true;
  d.game().playStart = d.game().now();
  d.advance(std::chrono::milliseconds(500));  // one beat at 120 BPM
  c = d.draw();
  EXPECT_GE(c.Find(DrawKind::FillRect,
                   [](const DrawOp& op) { return op.x == 318 && op.color == colPlay; }),
            0);
  // The song lasts 3 s; the head stops 0.4 s after it.
  d.advance(std::chrono::milliseconds(2800));
  d.tick();
  EXPECT_TRUE(d.game().playing);
  d.advance(std::chrono::milliseconds(200));
  d.tick();
  EXPECT_FALSE(d.game().playing);
}

}  // namespace
}  // namespace tv::editor::test
