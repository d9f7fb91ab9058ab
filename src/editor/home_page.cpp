// The home page: the title and six large entries (new, open, singers, settings, toolbox,
// quit).
#include <array>
#include <cmath>
#include <numbers>

#include "editor/game.h"
#include "editor/palette.h"
#include "editor/widgets.h"
#include "platform/text_measure.h"

namespace tv::editor {

namespace {

// Page is the value a click assigns to Game's page, except for the quit entry, and Icon picks a
// case of drawHomeIcon.
struct homeItem {
  const char* Title;
  const char* Desc;
  int Page;  // 8: quit
  int Icon;
};
// The array order is the screen order, filled row by row, and both drawing and clicks go by index.
constexpr std::array<homeItem, 6> homeItems = {{{"新建工程", "", 1, 1},
                                                {"打开工程", "", 2, 0},
                                                {"声库管理", "", 3, 2},
                                                {"设置", "", 5, 3},
                                                {"工具箱", "", 7, 6},
                                                {"退出", "", 8, 7}}};
constexpr int kQuitPage = 8;
constexpr Color kHomeCardBorder{26, 26, 30, 255};
constexpr Color kHomeCardHot{246, 246, 247, 255};

// Cards are 208 square with a 26 gap, hence the step of 234. The integer division picks the row: i
// = 4 gives column 1, row 1, so x = 486 and y = 472.
Rect homeItemRect(int i) { return {252 + (i % 3) * 234.0, 238 + (i / 3) * 234.0, 208, 208}; }

// The size must be the one the text is drawn with, or it lands off centre. Text wider than the
// screen gives a negative x.
double centredX(std::string_view s, double size) {
  return (kScreenW - platform::TextWidth(s, size)) / 2;
}

}  // namespace

// Offsets are relative to the icon's centre. A kind without a case draws nothing.
void drawHomeIcon(Canvas& c, int kind, Color col, double cx, double cy) {
  switch (kind) {
    case 0:
      strokeRect(c, cx - 28, cy - 20, 56, 42, 2, col);
      strokeRect(c, cx - 28, cy - 28, 22, 10, 2, col);
      break;
    case 1:
      drawLine(c, cx - 24, cy, cx + 24, cy, 3, col);
      drawLine(c, cx, cy - 24, cx, cy + 24, 3, col);
      break;
    case 2:
      c.StrokeCircle(static_cast<float>(cx), static_cast<float>(cy - 14), 15, 2, col);
      strokeRect(c, cx - 19, cy + 3, 38, 24, 2, col);
      break;
    case 3: {
      std::array<platform::PointF, 7> hex;
      // Corners are 60 degrees apart starting at 30. The seventh, at 390 degrees, falls on the
      // first again, so the outline ends where it began.
      for (int k = 0; k <= 6; ++k) {
        double a = (30 + 60.0 * k) * std::numbers::pi / 180;
        hex[static_cast<size_t>(k)] = {static_cast<float>(cx + 26 * std::cos(a)),
                                       static_cast<float>(cy + 26 * std::sin(a))};
      }
      c.Polyline(hex, 2, col, true);
      c.StrokeCircle(static_cast<float>(cx), static_cast<float>(cy), 9, 2, col);
      break;
    }
    case 6:
      strokeRect(c, cx - 30, cy - 14, 60, 32, 2, col);
      strokeRect(c, cx - 12, cy - 26, 24, 12, 2, col);
      drawLine(c, cx, cy - 14, cx, cy + 18, 2, col);
      strokeRect(c, cx - 5, cy - 3, 10, 9, 2, col);
      break;
    case 7:
      drawLine(c, cx - 26, cy - 26, cx - 26, cy + 26, 2, col);
      drawLine(c, cx - 26, cy - 26, cx + 2, cy - 26, 2, col);
      drawLine(c, cx - 26, cy + 26, cx + 2, cy + 26, 2, col);
      drawLine(c, cx - 10, cy, cx + 26, cy, 3, col);
      drawLine(c, cx + 26, cy, cx + 14, cy - 12, 3, col);
      drawLine(c, cx + 26, cy, cx + 14, cy + 12, 3, col);
      break;
    default:
      break;
  }
}

void Game::drawHome(Canvas& screen) const {
  drawText(screen, "Tolvarine", colText, centredX("Tolvarine", 50), 120, 50);
  const char* tagline = "汐鐘 —— 开源歌声合成器";
  drawText(screen, tagline, colDim, centredX(tagline, 13), 186, 13);
  for (int i = 0; i < static_cast<int>(homeItems.size()); ++i) {
    const homeItem& item = homeItems[static_cast<size_t>(i)];
    Rect r = homeItemRect(i);
    // This is the same rectangle handleHome tests, so the highlighted card is the one a click
    // would hit.
    bool hot = inside(lastMouse.x, lastMouse.y, r);
    Color border = hot ? colAccent : kHomeCardBorder;
    fillRect(screen, r.x, r.y, r.w, r.h, hot ? kHomeCardHot : colPanel);
    strokeRect(screen, r.x, r.y, r.w, r.h, 2, border);
    // 104 is half the card's width. At 92 the icon sits 12 above the card's middle, leaving room
    // for the title.
    drawHomeIcon(screen, item.Icon, border, r.x + 104, r.y + 92);
    drawText(screen, item.Title, colText,
             r.x + (208 - platform::TextWidth(item.Title, 17)) / 2, r.y + 152, 17);
  }
  // Drawn last so that it lies over the cards, matching handleHome, which offers it the click
  // first.
  drawRecoveryOffer(screen);
}

void Game::handleHome(int mx, int my) {
  if (handleRecoveryOffer(mx, my)) return;
  for (int i = 0; i < static_cast<int>(homeItems.size()); ++i) {
    if (!inside(mx, my, homeItemRect(i))) continue;
    int target = homeItems[static_cast<size_t>(i)].Page;
    if (target == kQuitPage) {
      // The quit value never reaches page. The flag is set only inside the callback handed to
      // askBeforeLeaving, not by the click itself.
      askBeforeLeaving([this] { quitting = true; });
    } else {
      page = target;
    }
    return;
  }
}

}  // namespace tv::editor
