/*
 * Draws page controls by composing a few coordinate-based shorthands, which take doubles and
 * narrow them to float only at the canvas call. Nothing is stored between calls: hover and
 * selection come in as arguments, and later calls paint over earlier ones, so each face is filled
 * before its border and text.
 */
#include "editor/widgets.h"

#include "core/text.h"
#include "editor/palette.h"
#include "platform/text_measure.h"

namespace tv::editor {

namespace {
float f(double v) { return static_cast<float>(v); }
}  // namespace

void fillRect(Canvas& c, double x, double y, double w, double h, Color col) {
  c.FillRect(f(x), f(y), f(w), f(h), col);
}

void strokeRect(Canvas& c, double x, double y, double w, double h, double width, Color col) {
  c.StrokeRect(f(x), f(y), f(w), f(h), f(width), col);
}

void drawText(Canvas& c, std::string_view text, Color col, double x, double y, double size) {
  c.Text(text, f(x), f(y), f(size), col);
}

size_t charCount(std::string_view s) { return RuneCount(s); }

// Lengths are in code points, not bytes. With maxChars 5 and keepChars 4, "abcdef" becomes "abcd…"
// while "abcde" is returned whole. Keep keepChars at or below maxChars, as resize would pad a
// shorter text with zero characters.
std::string ellipsize(std::string_view s, size_t maxChars, size_t keepChars) {
  std::vector<char32_t> cps = DecodeUtf8(s);
  if (cps.size() <= maxChars) return std::string(s);
  cps.resize(keepChars);
  return EncodeUtf8(cps) + "…";
}

void btnAccent(Canvas& c, std::string_view label, Color face, const Rect& r) {
  fillRect(c, r.x, r.y, r.w, r.h, face);
  drawTextCentred(c, label, colWhite, r, 13);
}

bool onSubHeaderBack(int mx, int my) { return mx >= 12 && mx <= 94 && my >= 12 && my <= 44; }

double drawSubHeader(Canvas& c, std::string_view title, std::string_view subtitle, IVec2 mouse) {
  fillRect(c, 0, 0, kScreenW, 56, colPanel);
  drawLine(c, 0, 56, kScreenW, 56, 1, colLine);
  Color back = onSubHeaderBack(mouse.x, mouse.y) ? colAccent : colDim;
  drawLine(c, 30, 20, 22, 28, 2, back);
  drawLine(c, 22, 28, 30, 36, 2, back);
  drawText(c, "返回", back, 38, 20, 13);
  drawText(c, title, colText, 110, 14, 18);
  if (!subtitle.empty()) drawText(c, subtitle, colDim, 110, 36, 11);
  return 56;
}

// Active wins over hot: an active card looks the same whether or not the cursor is on it.
void drawCard(Canvas& c, bool active, bool hot, const Rect& r) {
  fillRect(c, r.x, r.y, r.w, r.h, active ? cardBgCur : hot ? cardBgHot : cardBg);
  if (active) {
    strokeRect(c, r.x, r.y, r.w, r.h, 2, colAccent);
    fillRect(c, r.x, r.y, 3, r.h, colAccent);
  } else {
    strokeRect(c, r.x, r.y, r.w, r.h, 1, hot ? cardLineHot : cardLine);
  }
}

double drawTag(Canvas& c, std::string_view label, bool solid, double x, double y) {
  // Measured at the size the label is drawn at, plus 7 px on each side, so a 20 px label gives a
  // 34 px tag.
  double w = platform::TextWidth(label, 9) + 14;
  fillRect(c, x, y, w, 17, solid ? colAccent : cardTagBg);
  drawText(c, label, solid ? colWhite : cardTagFg, x + 7, y + 2, 9);
  return w;
}

}  // namespace tv::editor
