// A scripted Input for headless tests: each helper describes what happens during the next
// tick; the test calls EndTick() (or Tick() on its driver) between ticks.
#pragma once

#include <string_view>

#include "core/text.h"
#include "platform/input.h"

namespace tv::platform {

class FakeInput : public Input {
 public:
  FakeInput& MoveTo(int x, int y) {
    SetCursor(x, y);
    return *this;
  }
  FakeInput& Down(MouseButton b = MouseButton::Left) {
    SetButton(b, true);
    return *this;
  }
  FakeInput& Up(MouseButton b = MouseButton::Left) {
    SetButton(b, false);
    return *this;
  }
  // A key going down this tick (it stays held until Release).
  FakeInput& Press(Key k) {
    SetKey(k, true);
    return *this;
  }
  FakeInput& Release(Key k) {
    SetKey(k, false);
    return *this;
  }
  FakeInput& Type(std::string_view utf8) {
    for (char32_t c : DecodeUtf8(utf8)) AddTyped(c);
    return *this;
  }
  FakeInput& Wheel(float dy, float dx = 0) {
    AddWheel(dx, dy);
    return *this;
  }
  FakeInput& Drop(std::string path) {
    AddDropped(std::move(path));
    return *this;
  }
};

}  // namespace tv::platform
