// Headless test driver: a fresh Game on the editor page with the demo notes, a hand-stepped
// clock, and helpers that run real Update ticks with a scripted input.
#pragma once

#include <gtest/gtest.h>

#include "core/text.h"
#include "editor/game.h"
#include "editor/job_runner.h"
#include "platform/fake_input.h"
#include "platform/recording_canvas.h"
#include "render/params.h"

namespace tv::editor::test {

using platform::Key;
using platform::MouseButton;

// The process-wide voice parameters as they were, put back when it goes: a test that moves a
// slider leaves the next test the parameters it started with.
struct KeepVoiceParams {
  VoiceParams saved = curParams().Snapshot();
  ~KeepVoiceParams() {
    for (const ParamMeta& m : VoiceParamMeta) curParams().Set(m.Key, saved.Get(m.Key));
  }
};

class EditorDriver {
 public:
  EditorDriver() {
    g = NewGame();
    game().clock = [this] { return clock_; };
    game().page = 4;
    game().proj.Notes = {note(60, 0, 1, "ka"), note(62, 1, 1, "ze"), note(64, 2, 1, "no"),
                         note(65, 3, 1, "u"), note(67, 4, 2, "ta")};
    // The demo notes count as saved, as they do at start-up.
    game().replaceProject(std::move(game().proj));
    // Past the start guard, so clicks and Space count.
    for (int i = 0; i <= kStartGuardTicks; ++i) tick();
  }

  // Jobs started by the test finish before the next test's state (or the process) goes away;
  // the voice parameters and settings the test changed are put back, so the editor's tests
  // pass in any order in one process.
  ~EditorDriver() {
    waitForJobs(std::chrono::seconds(120));
    curParams().Store(params_);
    AppSettings() = settings_;
  }

  static Note note(int64_t pitch, double beat, double length, const char* lyric) {
    Note n;
    n.Pitch = pitch;
    n.Beat = beat;
    n.Length = length;
    n.Lyric = lyric;
    return n;
  }

  Game& game() { return *g; }
  std::vector<Note>& notes() { return g->proj.Notes; }
  platform::FakeInput& input() { return in_; }

  // Runs one tick with whatever the input holds, then ends the input's tick.
  void tick() {
    g->Update(in_);
    in_.EndTick();
  }
  void advance(std::chrono::milliseconds d) { clock_ += d; }
  void setTime(TimePoint t) { clock_ = t; }

  void press(int x, int y, MouseButton b = MouseButton::Left) {
    in_.MoveTo(x, y).Down(b);
    tick();
  }
  void moveTo(int x, int y) {
    in_.MoveTo(x, y);
    tick();
  }
  void release(int x, int y, MouseButton b = MouseButton::Left) {
    in_.MoveTo(x, y).Up(b);
    tick();
  }
  void click(int x, int y, MouseButton b = MouseButton::Left) {
    press(x, y, b);
    release(x, y, b);
  }
  // Press, move in one step, release; the clock moves on so no two drags make a double-click.
  void drag(int x0, int y0, int x1, int y1) {
    press(x0, y0);
    moveTo(x1, y1);
    release(x1, y1);
    advance(std::chrono::seconds(1));
  }
  // A key pressed and released, with modifiers held around it.
  void key(Key k, std::initializer_list<Key> mods = {}) {
    for (Key m : mods) in_.Press(m);
    in_.Press(k);
    tick();
    in_.Release(k);
    for (Key m : mods) in_.Release(m);
    tick();
  }
  void type(std::string_view text) {
    in_.Type(text);
    tick();
  }

  platform::RecordingCanvas draw() {
    platform::RecordingCanvas c;
    g->Draw(c);
    return c;
  }

  // A point inside note i's bar, dx pixels from its left edge.
  std::pair<int, int> on(int i, double dx = 5) {
    const Note& n = notes()[static_cast<size_t>(i)];
    return {static_cast<int>(g->beatToX(n.Beat) + dx),
            static_cast<int>(g->pitchToY(static_cast<double>(n.Pitch)) + 8)};
  }

 private:
  // Taken before the game starts.
  VoiceParams params_ = curParams().Snapshot();
  Settings settings_ = AppSettings();
  platform::FakeInput in_;
  TimePoint clock_ = TimePoint{} + std::chrono::hours(24 * 365 * 50);
};

}  // namespace tv::editor::test
