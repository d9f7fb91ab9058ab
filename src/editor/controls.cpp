/*
 * Paints the editor's small controls straight onto the canvas, keeping no state between calls.
 * Geometry stays in double and is narrowed to float as it reaches the canvas, so callers can pass
 * their layout rectangles unchanged. The buttons fill their face first and then add the border and
 * the label or glyph, because later drawing covers earlier drawing.
 */
#include "editor/controls.h"

#include "editor/palette.h"
#include "platform/text_measure.h"

namespace tv::editor {

using platform::Canvas;
using platform::PointF;

namespace {
float f(double v) { return static_cast<float>(v); }
constexpr Color kDropdownFace{250, 252, 255, 255};
}  // namespace

void fillRect(Canvas& c, const Rect& r, Color col) { c.FillRect(f(r.x), f(r.y), f(r.w), f(r.h), col); }

void strokeRect(Canvas& c, const Rect& r, double width, Color col) {
  c.StrokeRect(f(r.x), f(r.y), f(r.w), f(r.h), f(width), col);
}

void drawLine(Canvas& c, double x0, double y0, double x1, double y1, double width, Color col) {
  c.Line(f(x0), f(y0), f(x1), f(y1), f(width), col);
}

// Rectangles that share an edge both contain it, so a caller testing stacked rows should stop at
// the first match.
bool inside(double x, double y, const Rect& r) {
  return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

// Text wider than r gets a negative margin and overhangs both sides equally; nothing is cut here.
// At size 13 in a box 28 high, the line is 16.25 high and starts 5.875 below the top.
void drawTextCentred(Canvas& c, std::string_view text, Color col, const Rect& r, double size) {
  double x = r.x + (r.w - platform::TextWidth(text, size)) / 2;
  double y = r.y + (r.h - kLineHeight * size) / 2;
  c.Text(text, f(x), f(y), f(size), col);
}

// The disabled flag only dims the label; the handler must refuse the press itself.
void btnPlain(const Game&, Canvas& c, std::string_view label, bool disabled, const Rect& r) {
  fillRect(c, r, colBtn);
  strokeRect(c, r, 1, colLine);
  drawTextCentred(c, label, disabled ? colDim : colText, r, 13);
}

void drawDropdown(const Game& g, Canvas& c, std::string_view label, const Rect& r) {
  fillRect(c, r, kDropdownFace);
  strokeRect(c, r, 1, cardLine);
  g.txt(c, label, colText, r.x + 8, r.y + 6, 10);
  // d is the x of the chevron's tip: both strokes end at (d, cy + 2), so it points down.
  double d = r.x + r.w - 12, cy = r.y + r.h / 2;
  drawLine(c, d - 4, cy - 2, d, cy + 2, 1.5, colDim);
  drawLine(c, d + 4, cy - 2, d, cy + 2, 1.5, colDim);
}

void drawToolIcon(Canvas& c, int kind, Color col, double cx, double cy) {
  // Points are offsets from the centre with y growing downwards, so {-8, 5} is at the lower left.
  auto poly = [&](std::initializer_list<std::pair<double, double>> pts) {
    std::vector<PointF> v;
    for (auto [x, y] : pts) v.push_back({f(cx + x), f(cy + y)});
    c.Polyline(v, 2, col, true);
  };
  switch (kind) {
    case 0:
    case 1: c.FillRect(f(cx - 8), f(cy - 5), 16, 10, col); break;
    case 2: drawLine(c, cx - 8, cy + 5, cx + 8, cy - 5, 2, col); break;
    case 3: poly({{-8, 5}, {-3, 1}, {3, -1}, {8, -5}}); break;
    case 4: poly({{-8, 0}, {-4, -5}, {0, 0}, {4, 5}, {8, 0}}); break;
    case 5: poly({{-8, 2}, {-3, -2}, {3, 2}, {8, -2}}); break;
    case 6:
      c.Disc(f(cx), f(cy), 4, col);
      drawLine(c, cx - 8, cy, cx - 4, cy, 1, col);
      drawLine(c, cx + 4, cy, cx + 8, cy, 1, col);
      break;
    default: break;
  }
}

void drawUndoBtn(Canvas& c, bool enabled, bool redo, const Rect& r) {
  fillRect(c, r, enabled ? colPanel : colSubtle);
  strokeRect(c, r, 1, colLine);
  Color col = enabled ? colText : colDim;
  double cx = r.x + r.w / 2, m = r.y + r.h / 2;
  // The arrow is drawn for undo and mirrored about the centre line for redo.
  auto X = [&](double dx) { return redo ? cx - dx : cx + dx; };
  std::vector<PointF> arc = {{f(X(-7)), f(m + 3)}, {f(X(-5)), f(m - 2)}, {f(X(0)), f(m - 5)},
                             {f(X(4)), f(m - 3)},  {f(X(6)), f(m + 1)}};
  c.Polyline(arc, 2, col, true);
  // The head's two strokes meet at the arc's first point, and dir mirrors their offsets as X
  // mirrors the arc. Undo has its tip at cx - 7 with strokes from cx - 9 and to cx - 3; redo has
  // cx + 7, cx + 9 and cx + 3.
  double px = X(-7), py = m + 3, dir = redo ? -1 : 1;
  drawLine(c, px - 2 * dir, py - 4, px, py, 2, col);
  drawLine(c, px, py, px + 4 * dir, py - 2, 2, col);
}

}  // namespace tv::editor
