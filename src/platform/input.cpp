#include "platform/input.h"

namespace tv::platform {

void Input::set(Edge& e, bool down) {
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

void Input::EndTick() {
  for (Edge& e : buttons_) e.pressed = e.released = false;
  for (Edge& e : keys_) e.pressed = e.released = false;
  typed_.clear();
  wheel_x_ = wheel_y_ = 0;
  dropped_.clear();
}

}  // namespace tv::platform
