// Drawing of the controls shared by the editor's bars and pages. Each takes its rectangle;
// hit tests stay with the handler that owns the control.
#pragma once

#include <string_view>

#include "editor/game.h"

namespace tv::editor {

void fillRect(platform::Canvas& c, const Rect& r, Color col);
void strokeRect(platform::Canvas& c, const Rect& r, double width, Color col);
void drawLine(platform::Canvas& c, double x0, double y0, double x1, double y1, double width,
              Color col);
// Edges included.
bool inside(double x, double y, const Rect& r);

// A text line box is about this many ems high.
inline constexpr double kLineHeight = 1.25;
// The text centred in r by its measured width and its line height.
void drawTextCentred(platform::Canvas& c, std::string_view text, Color col, const Rect& r,
                     double size);

void btnPlain(const Game& g, platform::Canvas& c, std::string_view label, bool disabled,
              const Rect& r);
// An indicator that looks like a drop-down list; it takes no clicks.
void drawDropdown(const Game& g, platform::Canvas& c, std::string_view label, const Rect& r);
// Tool glyphs centred on (cx, cy): 0/1 a bar, 2 a line, 3 an S curve, 4 a sine, 5 a smooth
// wave, 6 a point on a line.
void drawToolIcon(platform::Canvas& c, int kind, Color col, double cx, double cy);
void drawUndoBtn(platform::Canvas& c, bool enabled, bool redo, const Rect& r);

}  // namespace tv::editor
