// The controls of the pages beside those of controls.h: accent buttons, the sub-page header,
// cards and tags, plus drawing shorthands by coordinates. Drawing only.
#pragma once

#include <string>
#include <string_view>

#include "editor/controls.h"
#include "editor/game.h"
#include "platform/canvas.h"

namespace tv::editor {

using platform::Canvas;

void fillRect(Canvas& c, double x, double y, double w, double h, Color col);
void strokeRect(Canvas& c, double x, double y, double w, double h, double width, Color col);
void drawText(Canvas& c, std::string_view text, Color col, double x, double y, double size);

// s when it has at most maxChars characters, else its first keepChars and "…".
std::string ellipsize(std::string_view s, size_t maxChars, size_t keepChars);
size_t charCount(std::string_view s);

void btnAccent(Canvas& c, std::string_view label, Color face, const Rect& r);

// The bar across the top of every sub-page with its back control; returns its height.
double drawSubHeader(Canvas& c, std::string_view title, std::string_view subtitle, IVec2 mouse);
// The sub-page back control (x 12–94, y 12–44).
bool onSubHeaderBack(int mx, int my);
void drawCard(Canvas& c, bool active, bool hot, const Rect& r);
// Returns the tag's width.
double drawTag(Canvas& c, std::string_view label, bool solid, double x, double y);

}  // namespace tv::editor
