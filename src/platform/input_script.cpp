/*
 * Parses a small text script into a queue of actions and replays it as SDL events. Parse() expands
 * each line into single steps, and Step(), called once per tick, performs at most one of them.
 * Mouse and key steps go through SDL's event queue, while screenshots and quitting are returned in
 * the Tick for the caller to carry out.
 */
#include "platform/input_script.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <sstream>

#include "core/file_io.h"

namespace tv::platform {

namespace {

constexpr uint64_t kScriptFileLimit = 1 << 20;

// Names are matched exactly, in lower case; any other name makes Parse() reject the line.
std::optional<SDL_Keycode> keyNamed(const std::string& name) {
  if (name == "escape") return SDLK_ESCAPE;
  if (name == "enter") return SDLK_RETURN;
  if (name == "space") return SDLK_SPACE;
  if (name == "backspace") return SDLK_BACKSPACE;
  if (name == "delete") return SDLK_DELETE;
  if (name == "tab") return SDLK_TAB;
  return std::nullopt;
}

void pushMouse(uint32_t window, uint32_t type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.windowID = window;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
  }
  SDL_PushEvent(&e);
}

void pushKey(uint32_t window, uint32_t type, SDL_Keycode k) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = window;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = k;
  // The scancode is looked up from the keycode, so that both fields name the same key.
  e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
  SDL_PushEvent(&e);
}

}  // namespace

Result<InputScript> InputScript::Parse(const std::string& text) {
  InputScript s;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines count too, so the number in an error matches the text file.
    ++number;
    // The cut applies anywhere in a line, so a shot path cannot contain '#'.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb)) continue;
    Action act{Action::Wait, 0, 0, {}};
    bool ok = true;
    if (verb == "wait") {
      ok = static_cast<bool>(words >> act.a) && act.a >= 0;
      s.steps_.push_back(act);
    } else if (verb == "move" || verb == "click") {
      ok = static_cast<bool>(words >> act.a >> act.b);
      act.kind = Action::Move;
      s.steps_.push_back(act);
      // "click 10 20" becomes Move, Down and Up at (10, 20), which Step() spreads over three
      // ticks.
      if (verb == "click") {
        act.kind = Action::Down;
        s.steps_.push_back(act);
        act.kind = Action::Up;
        s.steps_.push_back(act);
      }
    } else if (verb == "key") {
      std::string name;
      std::optional<SDL_Keycode> k = (words >> name) ? keyNamed(name) : std::nullopt;
      ok = k.has_value();
      // The keycode travels in a, the field that otherwise holds x or a wait count.
      act.a = k.value_or(0);
      act.kind = Action::KeyDown;
      s.steps_.push_back(act);
      act.kind = Action::KeyUp;
      s.steps_.push_back(act);
    } else if (verb == "shot") {
      ok = static_cast<bool>(words >> act.path);
      act.kind = Action::Shot;
      s.steps_.push_back(act);
    } else if (verb == "quit") {
      act.kind = Action::Quit;
      s.steps_.push_back(act);
    } else {
      ok = false;
    }
    // Steps from a bad line may already be queued, but returning the error discards the whole
    // script.
    if (!ok) return Error("输入脚本第 " + std::to_string(number) + " 行无法识别: " + line);
  }
  return s;
}

Result<std::optional<InputScript>> InputScript::FromEnv() {
  const char* path = std::getenv("TOLVARINE_SCRIPT");
  // An unset or empty variable is a success without a script, distinct from the errors for an
  // unreadable or malformed one.
  if (!path || !*path) return std::optional<InputScript>();
  Result<std::string> text = ReadFileBytes(path, kScriptFileLimit);
  if (!text) return text.error();
  Result<InputScript> s = Parse(*text);
  if (!s) return s.error();
  return std::optional<InputScript>(std::move(*s));
}

InputScript::Tick InputScript::Step(uint32_t windowId) {
  Tick t;
  while (!steps_.empty()) {
    // Each waiting tick uses up one call. With "wait 2" before a key, the first call takes the
    // Wait and lowers the count to 1, the second lowers it to 0, and the third sends the key down.
    if (waiting_ > 0) {
      --waiting_;
      return t;
    }
    Action act = steps_.front();
    steps_.pop_front();
    switch (act.kind) {
      case Action::Wait:
        waiting_ = act.a;
        // Goes round again within the same tick, so "wait 0" costs no tick and the next step runs
        // at once.
        continue;
      case Action::Move:
        pushMouse(windowId, SDL_MOUSEMOTION, act.a, act.b);
        return t;
      case Action::Down:
        pushMouse(windowId, SDL_MOUSEBUTTONDOWN, act.a, act.b);
        return t;
      case Action::Up:
        pushMouse(windowId, SDL_MOUSEBUTTONUP, act.a, act.b);
        return t;
      case Action::KeyDown:
        pushKey(windowId, SDL_KEYDOWN, act.a);
        return t;
      case Action::KeyUp:
        pushKey(windowId, SDL_KEYUP, act.a);
        return t;
      case Action::Shot:
        // The path is only passed on; nothing is drawn or saved here.
        t.shot = act.path;
        return t;
      case Action::Quit:
        t.quit = true;
        return t;
    }
  }
  // With no steps left, the Tick goes back as it was constructed.
  return t;
}

}  // namespace tv::platform
