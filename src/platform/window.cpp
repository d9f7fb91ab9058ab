#include "platform/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "core/log.h"
#include "core/text.h"
#include "platform/input_script.h"
#include "platform/sdl_canvas.h"

namespace tv::platform {

namespace {

std::optional<Key> keyFromSdl(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
  switch (k) {
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_SPACE: return Key::Space;
    case SDLK_TAB: return Key::Tab;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_LCTRL: return Key::LeftCtrl;
    case SDLK_RCTRL: return Key::RightCtrl;
    case SDLK_LSHIFT: return Key::LeftShift;
    case SDLK_RSHIFT: return Key::RightShift;
    default: return std::nullopt;
  }
}

std::optional<MouseButton> buttonFromSdl(uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    default: return std::nullopt;
  }
}

struct ShotRequest {
  std::string path;
  int after_frames = 30;
};

std::optional<ShotRequest> shotFromEnv() {
  const char* path = std::getenv("TOLVARINE_SHOT");
  if (!path || !*path) return std::nullopt;
  ShotRequest shot{path};
  if (const char* n = std::getenv("TOLVARINE_SHOT_FRAMES"); n && *n) {
    char* end = nullptr;
    long v = std::strtol(n, &end, 10);
    if (end && *end == '\0' && v >= 1 && v <= 1000000) shot.after_frames = static_cast<int>(v);
  }
  return shot;
}

// The logical screen as it stands in the back buffer, before it is presented.
void saveShot(SDL_Renderer* renderer, const std::string& path) {
  SDL_Rect viewport;
  float sx = 1, sy = 1;
  SDL_RenderGetViewport(renderer, &viewport);
  SDL_RenderGetScale(renderer, &sx, &sy);
  int w = static_cast<int>(viewport.w * sx), h = static_cast<int>(viewport.h * sy);
  SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surf) {
    Log("截图失败: {}", SDL_GetError());
    return;
  }
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surf->pixels,
                           surf->pitch) != 0 ||
      IMG_SavePNG(surf, path.c_str()) != 0) {
    Log("截图失败: {}", SDL_GetError());
  } else {
    Log("截图: {}", path);
  }
  SDL_FreeSurface(surf);
}

// Sleeps for the time given, rounded up to whole milliseconds, or until an event arrives.
void waitForEvent(std::chrono::nanoseconds time) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(time).count();
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<long>(ms, 1)));
}

void handleEvent(const SDL_Event& e, Input& in, bool& closed) {
  switch (e.type) {
    case SDL_QUIT: closed = true; break;
    case SDL_MOUSEMOTION: in.SetCursor(e.motion.x, e.motion.y); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      in.SetCursor(e.button.x, e.button.y);
      if (auto b = buttonFromSdl(e.button.button)) in.SetButton(*b, e.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_MOUSEWHEEL: {
      float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      in.AddWheel(e.wheel.preciseX * flip, e.wheel.preciseY * flip);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (e.key.repeat) break;
      if (auto k = keyFromSdl(e.key.keysym.sym)) in.SetKey(*k, e.type == SDL_KEYDOWN);
      break;
    case SDL_TEXTINPUT:
      for (char32_t c : DecodeUtf8(e.text.text)) in.AddTyped(c);
      break;
    case SDL_DROPFILE:
      if (e.drop.file) {
        in.AddDropped(e.drop.file);
        SDL_free(e.drop.file);
      }
      break;
    default: break;
  }
}

}  // namespace

Status RunWindow(const WindowOptions& options, App& app) {
  Result<std::optional<InputScript>> script = InputScript::FromEnv();
  if (!script) return script.error();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return Error(std::string("初始化窗口失败: ") + SDL_GetError());
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  uint32_t flags = SDL_WINDOW_SHOWN | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
  SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, options.width, options.height,
                                        flags);
  if (!window) {
    Error err(std::string("创建窗口失败: ") + SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return err;
  }
  SDL_Renderer* renderer =
      SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    Error err(std::string("创建渲染器失败: ") + SDL_GetError());
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return err;
  }
  SDL_RenderSetLogicalSize(renderer, options.logical_width, options.logical_height);
  SDL_StartTextInput();

  {
    SdlCanvas canvas(renderer);
    Input in;
    std::optional<ShotRequest> shot = shotFromEnv();
    using clock = std::chrono::steady_clock;
    const auto tick = std::chrono::nanoseconds(1'000'000'000 / kTicksPerSecond);
    // After a stall at most this many missed ticks run together; a resting app sleeps
    // until as many are due.
    constexpr int kCatchUpTicks = 4;
    auto next = clock::now();
    int totalTicks = 0;
    bool running = true;
    bool windowDirty = true;  // the first frame, and whatever the window system disturbed
    std::optional<std::string> scriptShot;  // a screenshot the script asked for
    while (running) {
      if (*script && clock::now() >= next) {
        InputScript::Tick step = (*script)->Step(SDL_GetWindowID(window));
        if (step.shot) scriptShot = step.shot;
        if (step.quit) app.RequestQuit();
      }
      SDL_Event e;
      bool closed = false, gotEvent = false;
      while (SDL_PollEvent(&e)) {
        gotEvent = true;
        handleEvent(e, in, closed);
        if (e.type == SDL_WINDOWEVENT) windowDirty = true;
      }
      // The app decides: it ends through Update, possibly after asking first.
      if (closed) app.RequestClose();
      auto now = clock::now();
      int ticks = 0;
      // Catch up a few missed ticks at most; a long stall drops the rest.
      while (now >= next && ticks < kCatchUpTicks) {
        if (!app.Update(in)) {
          running = false;
          break;
        }
        in.EndTick();
        next += tick;
        ++ticks;
        ++totalTicks;
      }
      if (!running) break;
      if (now >= next) next = now;
      if (ticks == 0) {
        // A resting app lets a few ticks come due and runs them together: an idle window
        // wakes 15 times a second instead of 60 and still runs 60 ticks in each. The test
        // hooks count ticks one by one, so they keep the full rate. Input ends any wait.
        auto wake = next;
        if (!gotEvent && !*script && !shot && app.Resting()) wake += (kCatchUpTicks - 1) * tick;
        waitForEvent(wake - now);
        continue;
      }
      bool shotDue = shot && totalTicks >= shot->after_frames;
      if (!windowDirty && !shotDue && !scriptShot && !app.WantsFrame()) continue;
      windowDirty = false;
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderClear(renderer);
      app.Draw(canvas);
      if (shotDue) {
        saveShot(renderer, shot->path);
        shot.reset();
        app.RequestQuit();
      }
      if (scriptShot) {
        saveShot(renderer, *scriptShot);
        scriptShot.reset();
      }
      SDL_RenderPresent(renderer);
    }
  }
  SDL_StopTextInput();
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  // The video subsystem stays up: SDL would unload the X11 and GL libraries it opened, and the
  // process ends right after its window anyway.
  return Ok();
}

}  // namespace tv::platform
