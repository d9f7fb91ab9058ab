/*
 * Turns button and key changes into per-tick edges next to a lasting held state.
 */
#include "platform/input.h"

#include <algorithm>

namespace tv::platform {

void Input::set(Edge& e, bool down) {
  // Only a real change makes an edge, so a repeated down adds no press; down and up within one
  // tick leave both edges set.
  if (down && !e.held) e.pressed = true;
  if (!down && e.held) e.released = true;
  e.held = down;
}

void Input::SetButton(MouseButton b, bool down) { set(buttons_[idx(b)], down); }
void Input::SetKey(Key k, bool down) {
  Edge& e = keys_[idx(k)];
  if (down && !e.held) {
    e.ctrl = Ctrl();
    e.shift = Shift();
  }
  set(e, down);
}

bool Input::Active() const {
  auto changed = [](const Edge& e) { return e.pressed || e.released; };
  return moved_ || !typed_.empty() || wheel_x_ != 0 || wheel_y_ != 0 || !dropped_.empty() ||
         std::any_of(buttons_.begin(), buttons_.end(), changed) ||
         std::any_of(keys_.begin(), keys_.end(), changed);
}

void Input::EndTick() {
  moved_ = false;
  // The ctrl and shift flags may go stale, as they are read only together with pressed.
  for (Edge& e : buttons_) e.pressed = e.released = false;
  for (Edge& e : keys_) e.pressed = e.released = false;
  typed_.clear();
  wheel_x_ = wheel_y_ = 0;
  dropped_.clear();
}

}  // namespace tv::platform
