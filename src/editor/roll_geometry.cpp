// The piano roll's fixed geometry: 68 px per beat from x 250, 18 px per semitone row with
// pitch 96 at y 162 when unscrolled, and the conversions between screen and music.
#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "editor/game.h"

namespace tv::editor {

double Game::beatToX(double b) const { return (b - scrollBeat) * 68 + 250; }

double Game::xToBeat(double x) const { return (x - 204 - 46) / 68 + scrollBeat; }

double Game::pitchToY(double p) const { return (96 - scrollPitch - p) * 18 + 162; }

int Game::yToPitch(double y) const {
  return static_cast<int>(std::ceil(96 - scrollPitch - (y - 162) / 18));
}

Rect Game::noteRect(int i) const {
  const Note& n = proj.Notes[static_cast<size_t>(i)];
  return {beatToX(n.Beat), pitchToY(static_cast<double>(n.Pitch)), std::max(4.0, n.Length * 68),
          18};
}

std::pair<int, bool> Game::hitNote(double mx, double my) const {
  for (int i = static_cast<int>(proj.Notes.size()) - 1; i >= 0; --i) {
    const Note& n = proj.Notes[static_cast<size_t>(i)];
    double x0 = beatToX(n.Beat), x1 = x0 + n.Length * 68;
    double y0 = pitchToY(static_cast<double>(n.Pitch));
    if (mx >= x0 && mx <= x1 && my >= y0 && my <= y0 + 16) return {i, mx > x1 - 10};
  }
  return {-1, false};
}

bool Game::inRoll(int mx, int my) const { return page == 4 && my >= 162 && my < 694 && mx > 249; }

double snap(double b) { return std::round(b * 4) / 4; }

double clampScrollPitch(double v) { return std::clamp(v, 0.0, kMaxScrollPitch); }

int64_t clampInt(int64_t v, int64_t lo, int64_t hi) { return std::clamp(v, lo, hi); }

bool rectsOverlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool clipSegment(platform::PointF& a, platform::PointF& b, const Rect& r) {
  // Liang–Barsky: the segment as a + t (b − a), t narrowed edge by edge.
  double dx = b.x - a.x, dy = b.y - a.y, t0 = 0, t1 = 1;
  auto edge = [&](double p, double q) {
    if (p == 0) return q >= 0;
    double t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  if (!edge(-dx, a.x - r.x) || !edge(dx, r.x + r.w - a.x) || !edge(-dy, a.y - r.y) ||
      !edge(dy, r.y + r.h - a.y) || t0 >= t1) {
    return false;  // outside, or no more than a point of it inside
  }
  platform::PointF from{static_cast<float>(a.x + t0 * dx), static_cast<float>(a.y + t0 * dy)};
  platform::PointF to{static_cast<float>(a.x + t1 * dx), static_cast<float>(a.y + t1 * dy)};
  a = from;
  b = to;
  return true;
}

namespace {
// Pitch class of any MIDI number, also below 0 (files may hold anything).
int pitchClass(int64_t p) { return static_cast<int>(((p % 12) + 12) % 12); }
}  // namespace

bool isBlackKey(int64_t p) {
  switch (pitchClass(p)) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
  }
}

std::string noteName(int64_t p) {
  static constexpr std::array<const char*, 12> names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                        "F#", "G",  "G#", "A",  "A#", "B"};
  return fmt::format("{}{}", names[static_cast<size_t>(pitchClass(p))], p / 12 - 1);
}

}  // namespace tv::editor
