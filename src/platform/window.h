// The window loop: one resizable SDL window showing a fixed logical screen scaled to the
// window, a fixed 60 Hz Update (run a few at a time while the app rests) and one Draw per
// displayed frame. Owns the calling thread until the window closes or the app asks to stop.
//
// Screenshot hook for tests and documentation: with TOLVARINE_SHOT=path.png the frame drawn
// after TOLVARINE_SHOT_FRAMES ticks (default 30, half a second) is written as a PNG, then the
// app is asked to quit the way its own quit control does. TOLVARINE_SCRIPT feeds scripted input
// and takes screenshots along the way (input_script.h).
#pragma once

#include <string>

#include "core/error.h"
#include "platform/canvas.h"
#include "platform/input.h"

namespace tv::platform {

class App {
 public:
  virtual ~App() = default;
  // One tick. False ends the loop (the regular termination).
  virtual bool Update(const Input& in) = 0;
  virtual void Draw(Canvas& screen) = 0;
  // Whether the ticks since the last Draw changed what would be drawn. The loop draws only
  // then (or after a window event), so an idle window costs next to nothing.
  virtual bool WantsFrame() const { return true; }
  // Whether only input can change what the next ticks draw: no frame pending, nothing
  // moving, no background work to wait for. The loop then sleeps until input arrives or a
  // few ticks are due, and runs those together.
  virtual bool Resting() const { return false; }
  // Ask the app to end at its next tick.
  virtual void RequestQuit() = 0;
  // The user closed the window; the app may end (at its next tick) or ask first.
  virtual void RequestClose() { RequestQuit(); }
};

struct WindowOptions {
  std::string title;
  int width = 0, height = 0;                  // initial window size
  int logical_width = 0, logical_height = 0;  // the screen the app draws on
  bool resizable = true;
};

constexpr int kTicksPerSecond = 60;

Status RunWindow(const WindowOptions& options, App& app);

}  // namespace tv::platform
