// The mixer strip on each track lane: mute and solo buttons, a volume slider in dB and a pan
// slider. A press on a slider starts a drag that follows the cursor until the button comes
// up; a right press on a slider puts it back to its neutral value.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "editor/controls.h"
#include "editor/palette.h"
#include "editor/widgets.h"

namespace tv::editor {

using platform::Canvas;

namespace {

constexpr Color kSliderTrack{224, 228, 234, 255};
constexpr Color kMuteOn{229, 160, 40, 255};
constexpr double kVolumeStepDb = 0.5;
constexpr double kPanStep = 0.05;

double fraction(double mx, const Rect& r) { return std::clamp((mx - r.x) / r.w, 0.0, 1.0); }

}  // namespace

Rect muteButtonRect(int slot) { return {95, 58 + 38.0 * slot + 18, 20, 14}; }
Rect soloButtonRect(int slot) { return {119, 58 + 38.0 * slot + 18, 20, 14}; }
// The sliders' tracks; presses count a few pixels around them.
// One pixel per decibel and one per 5 % of pan, so every snapped value can be reached.
Rect volumeSliderRect(int slot) { return {148, 58 + 38.0 * slot + 23, 72, 4}; }
Rect panSliderRect(int slot) { return {240, 58 + 38.0 * slot + 23, 40, 4}; }

namespace {
Rect grab(const Rect& r) { return {r.x - 5, r.y - 8, r.w + 10, r.h + 16}; }
}  // namespace

std::string volumeLabel(double db) { return fmt::format("{:.1f} dB", db); }

std::string panLabel(double pan) {
  int percent = static_cast<int>(std::lround(std::abs(pan) * 100));
  if (percent == 0) return "声像 中";
  return fmt::format("声像 {}{}", pan < 0 ? "左" : "右", percent);
}

void Game::drawTrackMixer(Canvas& screen, int slot, const Track& t) const {
  auto toggle = [&](const Rect& r, const char* label, bool on, Color onFace) {
    fillRect(screen, r, on ? onFace : colSubtle);
    strokeRect(screen, r, 1, on ? onFace : colLine);
    txt(screen, label, on ? colWhite : colDim, r.x + 6, r.y + 1, 10);
  };
  toggle(muteButtonRect(slot), "M", t.Muted, kMuteOn);
  toggle(soloButtonRect(slot), "S", t.Solo, colAccent);

  auto slider = [&](const Rect& r, double p, double mark, const std::string& label) {
    fillRect(screen, r, kSliderTrack);
    fillRect(screen, {r.x + mark * r.w - 0.5, r.y - 3, 1, r.h + 6}, colLine);
    screen.Disc(static_cast<float>(r.x + p * r.w), static_cast<float>(r.y + r.h / 2), 4.5f,
                colAccent);
    txt(screen, label, colDim, r.x, r.y - 19, 9);
  };
  const double span = kMaxVolumeDb - kMinVolumeDb;
  slider(volumeSliderRect(slot), (t.VolumeDb - kMinVolumeDb) / span, -kMinVolumeDb / span,
         volumeLabel(t.VolumeDb));
  slider(panSliderRect(slot), (t.Pan + 1) / 2, 0.5, panLabel(t.Pan));
}

bool Game::handleTrackMixer(int mx, int my, int slot, int track) {
  Track& t = proj.Tracks[static_cast<size_t>(track)];
  auto changed = [&] { dirtyAt = now(); };
  if (inside(mx, my, muteButtonRect(slot))) {
    pushHistory();
    t.Muted = !t.Muted;
    setNotice((t.Muted ? "已静音「" : "已取消静音「") + t.Name + "」");
    changed();
    return true;
  }
  if (inside(mx, my, soloButtonRect(slot))) {
    pushHistory();
    t.Solo = !t.Solo;
    setNotice((t.Solo ? "已独奏「" : "已取消独奏「") + t.Name + "」");
    changed();
    return true;
  }
  for (int kind : {1, 2}) {
    Rect r = kind == 1 ? volumeSliderRect(slot) : panSliderRect(slot);
    if (!inside(mx, my, grab(r))) continue;
    pushHistory();
    mixDrag = kind;
    mixDragTrack = track;
    mixerFromMouse(mx);
    return true;
  }
  return false;
}

bool Game::resetTrackMixer(int mx, int my, int slot, int track) {
  Track& t = proj.Tracks[static_cast<size_t>(track)];
  bool onVolume = inside(mx, my, grab(volumeSliderRect(slot)));
  bool onPan = inside(mx, my, grab(panSliderRect(slot)));
  if (!onVolume && !onPan) return false;
  if ((onVolume && t.VolumeDb == 0) || (onPan && t.Pan == 0)) return true;
  pushHistory();
  (onVolume ? t.VolumeDb : t.Pan) = 0;
  dirtyAt = now();
  return true;
}

void Game::mixerFromMouse(int mx) {
  if (mixDragTrack < 0 || mixDragTrack >= static_cast<int>(proj.Tracks.size())) {
    mixDrag = 0;
    return;
  }
  Track& t = proj.Tracks[static_cast<size_t>(mixDragTrack)];
  int slot = mixDragTrack - trackScroll;
  if (mixDrag == 1) {
    double db = kMinVolumeDb + (kMaxVolumeDb - kMinVolumeDb) * fraction(mx, volumeSliderRect(slot));
    t.VolumeDb = std::round(db / kVolumeStepDb) * kVolumeStepDb;
  } else if (mixDrag == 2) {
    t.Pan = std::round((fraction(mx, panSliderRect(slot)) * 2 - 1) / kPanStep) * kPanStep;
  }
  if (t.VolumeDb == 0) t.VolumeDb = 0;  // no "-0.0 dB"
  if (t.Pan == 0) t.Pan = 0;
  dirtyAt = now();
}

}  // namespace tv::editor
