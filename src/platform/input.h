// What the user did during one tick: the cursor in logical pixels, mouse buttons and keys
// that went down, are held or came up, typed characters, wheel movement and paths dropped
// onto the window. The window fills one Input per tick; tests script a FakeInput.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tv::platform {

enum class MouseButton { Left, Right, Middle, Count };

enum class Key {
  Backspace, Enter, Escape, Delete, Space, Tab,
  Up, Down, Left, Right, PageUp, PageDown, Home, End,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  LeftCtrl, RightCtrl, LeftShift, RightShift,
  Count
};

class Input {
 public:
  int CursorX() const { return cursor_x_; }
  int CursorY() const { return cursor_y_; }
  bool ButtonPressed(MouseButton b) const { return buttons_[idx(b)].pressed; }
  bool ButtonHeld(MouseButton b) const { return buttons_[idx(b)].held; }
  bool ButtonReleased(MouseButton b) const { return buttons_[idx(b)].released; }
  bool KeyPressed(Key k) const { return keys_[idx(k)].pressed; }
  bool KeyHeld(Key k) const { return keys_[idx(k)].held; }
  bool KeyReleased(Key k) const { return keys_[idx(k)].released; }
  // Either Ctrl key, either Shift key.
  bool Ctrl() const { return KeyHeld(Key::LeftCtrl) || KeyHeld(Key::RightCtrl); }
  bool Shift() const { return KeyHeld(Key::LeftShift) || KeyHeld(Key::RightShift); }
  // k went down this tick while Ctrl (or Shift) was held. The modifiers are read at the
  // key's press, so a chord pressed and let go within one tick still counts.
  bool PressedWithCtrl(Key k) const { return KeyPressed(k) && keys_[idx(k)].ctrl; }
  bool PressedWithShift(Key k) const { return KeyPressed(k) && keys_[idx(k)].shift; }
  // Characters typed this tick (text input, not key codes), in order.
  const std::vector<char32_t>& Typed() const { return typed_; }
  float WheelX() const { return wheel_x_; }
  float WheelY() const { return wheel_y_; }
  const std::vector<std::string>& Dropped() const { return dropped_; }

  // Event-side updates (the window, or a test script).
  void SetCursor(int x, int y) {
    moved_ = moved_ || x != cursor_x_ || y != cursor_y_;
    cursor_x_ = x, cursor_y_ = y;
  }
  // Anything happened this tick: the cursor moved, a button or key changed, text was typed,
  // the wheel turned or something was dropped.
  bool Active() const;
  void SetButton(MouseButton b, bool down);
  void SetKey(Key k, bool down);
  void AddTyped(char32_t c) { typed_.push_back(c); }
  void AddWheel(float dx, float dy) { wheel_x_ += dx, wheel_y_ += dy; }
  void AddDropped(std::string path) { dropped_.push_back(std::move(path)); }
  // Ends a tick: edges, typed text, wheel and drops are cleared; held state stays.
  void EndTick();

 private:
  struct Edge {
    bool pressed = false, held = false, released = false;
    bool ctrl = false, shift = false;  // modifiers held when it last went down
  };
  template <typename E>
  static size_t idx(E e) {
    return static_cast<size_t>(e);
  }
  static void set(Edge& e, bool down);

  int cursor_x_ = 0, cursor_y_ = 0;
  bool moved_ = false;
  std::array<Edge, static_cast<size_t>(MouseButton::Count)> buttons_{};
  std::array<Edge, static_cast<size_t>(Key::Count)> keys_{};
  std::vector<char32_t> typed_;
  float wheel_x_ = 0, wheel_y_ = 0;
  std::vector<std::string> dropped_;
};

}  // namespace tv::platform
