// Scripted input for end-to-end tests of the real window: with TOLVARINE_SCRIPT=file the
// window loop feeds the steps of the file through SDL's own event queue, one step per tick,
// and takes screenshots where the script asks. Steps, one per line ("#" starts a comment):
//   wait N        let N ticks pass
//   move X Y      the cursor moves to (X, Y) of the logical screen
//   click X Y     move, press and release the left button (three ticks)
//   key NAME      press and release a key: escape, enter, space, backspace, delete, tab
//   shot PATH     save the next drawn frame as a PNG
//   quit          ask the app to end, as its own quit control does
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "core/error.h"

namespace tv::platform {

class InputScript {
 public:
  // The script named by TOLVARINE_SCRIPT, none when unset; an unreadable or malformed file is
  // an error (the window then does not open).
  static Result<std::optional<InputScript>> FromEnv();
  static Result<InputScript> Parse(const std::string& text);

  // What the loop does this tick, after the step's events were pushed.
  struct Tick {
    std::optional<std::string> shot;  // save the next drawn frame here
    bool quit = false;
  };
  // Runs the next step (pushing its SDL events for the window) unless a wait is still
  // counting down.
  Tick Step(uint32_t windowId);
  bool Done() const { return steps_.empty(); }

 private:
  struct Action {
    enum Kind { Wait, Move, Down, Up, KeyDown, KeyUp, Shot, Quit } kind;
    int a = 0, b = 0;  // wait ticks, or coordinates, or an SDL key code
    std::string path;
  };
  std::deque<Action> steps_;
  int waiting_ = 0;
};

}  // namespace tv::platform
