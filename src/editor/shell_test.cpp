#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "editor/job_runner.h"
#include "editor/palette.h"
#include "editor/test_driver.h"

namespace tv::editor::test {
namespace {

using platform::DrawKind;
using platform::DrawOp;

TEST(NewGame, StartsOnTheHomePageWithAnEmptyProject) {
  g = NewGame();
  EXPECT_EQ(g->proj.Name, "未命名工程");
  EXPECT_EQ(g->proj.Tempo, 120);
  ASSERT_EQ(g->proj.Tracks.size(), 1u);
  EXPECT_EQ(g->proj.Tracks[0].Name, "音轨 1");
  EXPECT_TRUE(g->proj.Notes.empty());
  EXPECT_EQ(g->page, 0);
  EXPECT_EQ(g->selected, -1);
  EXPECT_EQ(g->compareTrack, -1);
  EXPECT_TRUE(g->showPitch);
  EXPECT_EQ(g->newProjTempo, 120);
  EXPECT_EQ(g->activeKind, "UTAU");
  EXPECT_EQ(g->scrollPitch, 22.7);
  EXPECT_EQ(g->dragParam, 0);
  EXPECT_EQ(g->renderCh->Capacity(), 2u);
  EXPECT_EQ(g->warmDoneCh->Capacity(), 4u);
  EXPECT_EQ(g->pickedCh->Capacity(), 1u);
  ASSERT_TRUE(g->settings);
  EXPECT_TRUE(g->settings->UseAIAssist);
}

TEST(Notice, ShownForTheSecondItWasSetAndThreeMore) {
  EditorDriver d;
  d.setTime(Clock::from_time_t(1'800'000'000) + std::chrono::milliseconds(900));
  d.game().setNotice("已保存到 x");
  EXPECT_EQ(d.game().noticeAt, 1'800'000'000);
  for (int s = 0; s <= 4; ++s) {
    d.setTime(Clock::from_time_t(1'800'000'000 + s));
    platform::RecordingCanvas c = d.draw();
    auto texts = c.TextsEqual("已保存到 x");
    EXPECT_EQ(texts.size(), s <= 3 ? 1u : 0u) << "second +" << s;
    if (s == 0) {
      ASSERT_EQ(texts.size(), 1u);
      // 6 characters: a box 13 × 6 + 40 wide, centred, its text 20 px in.
      double w = 13 * 6 + 40, x = (1180 - w) / 2;
      EXPECT_EQ(texts[0]->x, static_cast<float>(x + 20));
      EXPECT_EQ(texts[0]->y, 659);
      EXPECT_GE(c.Find(DrawKind::StrokeRect,
                       [&](const DrawOp& op) {
                         return op.y == 650 && op.h == 34 && op.w == w && op.color == colNote;
                       }),
                0);
    }
  }
}

TEST(StartGuard, ClicksAndSpaceWaitFor20Ticks) {
  g = NewGame();
  Game& game = *g;
  game.page = 4;
  game.proj.Notes = {EditorDriver::note(60, 0, 1, "ka")};
  platform::FakeInput in;
  auto tick = [&] {
    game.Update(in);
    in.EndTick();
  };
  int x = 255, y = static_cast<int>(game.pitchToY(60) + 8);
  game.playing = true;
  game.playStart = game.now();
  for (int i = 1; i <= kStartGuardTicks; ++i) {
    in.MoveTo(x, y).Down().Press(Key::Space);
    tick();
    in.Up().Release(Key::Space);
    tick();
    if (game.frames >= kStartGuardTicks) break;
  }
  EXPECT_EQ(game.frames, kStartGuardTicks);
  EXPECT_EQ(game.selected, -1);
  EXPECT_TRUE(game.playing);
  in.MoveTo(x, y).Down().Press(Key::Space);
  tick();
  EXPECT_EQ(game.selected, 0);
  EXPECT_FALSE(game.playing);
}

TEST(UndoRedo, NoticesAndRestoredStates) {
  EditorDriver d;
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(d.game().notice, "没有可撤销的操作");
  d.key(Key::Y, {Key::LeftCtrl});
  EXPECT_EQ(d.game().notice, "没有可重做的操作");

  auto [x, y] = d.on(0, 20);
  d.drag(x, y, x + 68, y);
  ASSERT_EQ(d.notes()[0].Lyric, "ka");
  EXPECT_EQ(d.notes()[0].Beat, 1);
  d.game().selSet = {0};
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(d.game().notice, "已撤销");
  EXPECT_EQ(d.notes()[0].Beat, 0);
  EXPECT_TRUE(d.game().selSet.empty());
  EXPECT_EQ(d.game().selected, -1);
  // The restored state counts as a fresh edit for the warm-up.
  EXPECT_EQ(d.game().dirtyAt, d.game().now());
  d.key(Key::Z, {Key::LeftCtrl, Key::LeftShift});
  EXPECT_EQ(d.game().notice, "已重做");
  EXPECT_EQ(d.notes()[0].Beat, 1);
  d.key(Key::Z, {Key::LeftCtrl});
  d.key(Key::Y, {Key::RightCtrl});
  EXPECT_EQ(d.game().notice, "已重做");
  EXPECT_EQ(d.notes()[0].Beat, 1);

  // Undo is the editor page's: elsewhere Ctrl+Z does nothing.
  d.game().page = 5;
  d.game().notice.clear();
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(d.game().notice, "");
}

TEST(Typing, GoesIntoTheSelectedNotesLyricUpTo8Characters) {
  EditorDriver d;
  d.game().selected = 1;
  d.type("ka");
  EXPECT_EQ(d.notes()[1].Lyric, "zeka");
  d.type("一二三四五");
  EXPECT_EQ(d.notes()[1].Lyric, "zeka一二三四");
  d.key(Key::Backspace);
  EXPECT_EQ(d.notes()[1].Lyric, "zeka一二三");
  // A typed P lands in the lyric alone: the pitch line stays as it was.
  bool pitchLine = d.game().showPitch;
  d.input().Type("p").Press(Key::P);
  d.tick();
  d.input().Release(Key::P);
  EXPECT_EQ(d.notes()[1].Lyric, "zeka一二三p");
  EXPECT_EQ(d.game().showPitch, pitchLine);
  // Nothing selected: typing changes no lyric.
  d.game().selected = -1;
  d.type("x");
  EXPECT_EQ(d.notes()[1].Lyric, "zeka一二三p");
}

// A key as the window delivers it: its character typed and the key pressed in one tick.
void typeKey(EditorDriver& d, Key k, const char* text) {
  d.input().Type(text).Press(k);
  d.tick();
  d.input().Release(k);
  d.tick();
}

// Ctrl+k pressed and let go within one tick.
void quickChord(EditorDriver& d, Key k) {
  d.input().Press(Key::LeftCtrl).Press(k).Release(k).Release(Key::LeftCtrl);
  d.tick();
}

TEST(Keys, AFocusedFieldTakesTheKeyboardAlone) {
  EditorDriver d;
  d.game().showPitch = true;
  d.game().selected = 0;
  d.game().selSet = {0};
  d.key(Key::Up);  // an edit, so there is something to undo
  ASSERT_EQ(d.notes()[0].Pitch, 61);

  // The lyric box: P, Space and Ctrl+Z change its text only.
  d.game().beginLyricEdit(0);
  d.game().lyricBuf.clear();
  typeKey(d, Key::P, "p");
  typeKey(d, Key::Space, " ");
  quickChord(d, Key::Z);
  EXPECT_EQ(d.game().lyricBuf, "p ");
  EXPECT_TRUE(d.game().showPitch);
  EXPECT_FALSE(d.game().rendering);
  EXPECT_EQ(d.notes()[0].Pitch, 61);
  d.key(Key::Escape);

  // The project-name field likewise.
  d.game().page = 1;
  for (const char* c : {"a", " ", "b", "p"}) {
    typeKey(d, *c == ' ' ? Key::Space : *c == 'p' ? Key::P : Key::A, c);
  }
  quickChord(d, Key::Z);
  EXPECT_EQ(d.game().newProjName, "a bp");
  EXPECT_TRUE(d.game().showPitch);
  EXPECT_FALSE(d.game().rendering);
  EXPECT_EQ(d.notes()[0].Pitch, 61);

  // Space plays on the editor page only.
  for (int page : {0, 2, 3, 5}) {
    d.game().page = page;
    d.key(Key::Space);
    EXPECT_FALSE(d.game().rendering) << page;
  }
  d.game().page = 4;
}

TEST(Keys, ShortcutsOnTheEditorPage) {
  EditorDriver d;
  d.game().showPitch = true;
  // With a note selected, Space plays and types nothing; P without a selection toggles.
  d.game().selected = 2;
  typeKey(d, Key::Space, " ");
  EXPECT_EQ(d.notes()[2].Lyric, "no");
  EXPECT_TRUE(d.game().rendering || d.game().playing);
  d.game().stopPlayback();
  d.game().selected = -1;
  typeKey(d, Key::P, "p");
  EXPECT_FALSE(d.game().showPitch);

  // A quick Ctrl+Z (down and up within one tick) undoes; a quick Ctrl+Y redoes.
  d.game().selSet = {0};
  d.key(Key::Up);
  ASSERT_EQ(d.notes()[0].Pitch, 61);
  quickChord(d, Key::Z);
  EXPECT_EQ(d.notes()[0].Pitch, 60);
  EXPECT_EQ(d.game().notice, "已撤销");
  quickChord(d, Key::Y);
  EXPECT_EQ(d.notes()[0].Pitch, 61);
  // Z alone is no undo; a quick Shift+Up lengthens the note.
  d.game().selSet = {0};
  d.key(Key::Z);
  EXPECT_EQ(d.notes()[0].Pitch, 61);
  d.input().Press(Key::LeftShift).Press(Key::Up).Release(Key::Up).Release(Key::LeftShift);
  d.tick();
  EXPECT_EQ(d.notes()[0].Length, 1.25);
}

// How many of the next n ticks want a frame, drawing each one that does.
int framesOver(EditorDriver& d, int n) {
  int frames = 0;
  for (int i = 0; i < n; ++i) {
    d.tick();
    if (d.game().WantsFrame()) {
      ++frames;
      d.draw();
    }
  }
  return frames;
}

TEST(FramePacing, AnIdleEditorDrawsNothingUntilSomethingChanges) {
  EditorDriver d;
  d.game().noticeAt = 0;
  // The song counts as warmed up: a warm-up render's result would draw a frame whenever it
  // lands (at once when an earlier test left the song in the mix cache).
  d.game().dirtyAt = TimePoint{};
  d.draw();
  EXPECT_EQ(framesOver(d, 120), 0);
  d.input().MoveTo(600, 400);  // the cursor moves: hover highlights may change
  EXPECT_EQ(framesOver(d, 1), 1);
  EXPECT_EQ(framesOver(d, 60), 0);
  // A job's notice shows at once, and goes after its seconds without any input.
  d.game().setNotice("已导出");
  EXPECT_EQ(framesOver(d, 1), 1);
  EXPECT_EQ(framesOver(d, 60), 0);
  d.advance(std::chrono::seconds(5));
  EXPECT_EQ(framesOver(d, 1), 1);
  EXPECT_EQ(framesOver(d, 60), 0);
  // A field's caret blinks twice a second; the play head moves every tick.
  d.game().page = 1;
  EXPECT_EQ(framesOver(d, 120), 5);  // the page change, then four blinks
  d.game().page = 4;
  d.game().playing = true;
  d.game().playStart = d.game().now();
  EXPECT_EQ(framesOver(d, 10), 10);
}

TEST(FramePacing, TheEditorRestsOnlyWhileNothingButInputCanChangeIt) {
  EditorDriver d;
  d.game().noticeAt = 0;
  d.game().dirtyAt = TimePoint{};  // warmed up, as above
  EXPECT_FALSE(d.game().Resting());  // the first frame is still to be drawn
  d.draw();
  d.tick();
  EXPECT_TRUE(d.game().Resting());
  d.game().setNotice("已导出");
  d.tick();
  EXPECT_FALSE(d.game().Resting());
  d.draw();
  EXPECT_TRUE(d.game().Resting());
  // A running job may post its result at any tick.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  startJob([released] { released.wait(); });
  EXPECT_FALSE(d.game().Resting());
  release.set_value();
  ASSERT_TRUE(waitForJobs(std::chrono::seconds(10)));
  EXPECT_TRUE(d.game().Resting());
  // The play head moves with every tick, drawn or not.
  d.game().playing = true;
  d.game().playStart = d.game().now();
  d.tick();
  d.draw();
  EXPECT_FALSE(d.game().Resting());
  d.game().stopPlayback();
}

TEST(RenameDialog, EditsTheTrackNameAndBlocksEverythingElse) {
  EditorDriver d;
  d.game().renameTrack = true;
  d.game().renameIdx = 0;
  d.game().renameBuf = "音轨 1";
  d.game().selected = 0;
  d.type("一二三四五六七八九十一二三四五六七八九十");
  EXPECT_EQ(RuneCount(d.game().renameBuf), 20u);
  EXPECT_EQ(d.notes()[0].Lyric, "ka");  // the lyric is not typed into
  d.key(Key::Escape);
  EXPECT_FALSE(d.game().renameTrack);
  EXPECT_EQ(d.game().proj.Tracks[0].Name, "音轨 1");

  d.game().renameTrack = true;
  d.game().renameBuf = "主唱";
  d.key(Key::Enter);
  EXPECT_FALSE(d.game().renameTrack);
  EXPECT_EQ(d.game().proj.Tracks[0].Name, "主唱");
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(d.game().proj.Tracks[0].Name, "音轨 1");
}

TEST(Quit, RequestEndsTheLoopAtTheNextTick) {
  EditorDriver d;
  platform::FakeInput in;
  EXPECT_TRUE(d.game().Update(in));
  d.game().RequestQuit();
  EXPECT_FALSE(d.game().Update(in));
}

}  // namespace
}  // namespace tv::editor::test
