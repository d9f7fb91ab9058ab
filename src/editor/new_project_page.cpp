// The new-project page: a name field, the tempo stepper and the current singer; "创建工程"
// replaces the project being edited with a fresh one.
#include <fmt/format.h>

#include <algorithm>

#include "bank/active_bank.h"
#include "core/text.h"
#include "editor/game.h"
#include "editor/palette.h"
#include "editor/widgets.h"
#include "platform/text_measure.h"

namespace tv::editor {

using platform::Key;

namespace {

// Fixed screen positions shared by drawNewProject and handleNewProject, so a button moved here is
// drawn and pressed in the same place.
struct newProjLayout {
  Vec2 nameLabel{330, 144};
  Rect nameRect{330, 170, 520, 42};
  Vec2 bpmLabel{330, 246};
  Rect minusRect{616, 239, 36, 30};
  Rect plusRect{658, 239, 36, 30};
  Vec2 singerLabel{330, 310};
  Vec2 singerText{426, 308};
  double dividerY = 370;
  Rect makeRect{330, 400, 150, 42};
  Rect cancelRect{492, 400, 110, 42};
};
newProjLayout newProjRect() { return {}; }

constexpr Color kCardShadow{0, 0, 0, 16};
constexpr Color kNameFieldFace{250, 252, 255, 255};
constexpr size_t kNameMaxChars = 24;

void drawStepperBtn(Canvas& c, bool plus, const Rect& r, IVec2 mouse) {
  bool hot = inside(mouse.x, mouse.y, r);
  fillRect(c, r.x, r.y, r.w, r.h, hot ? colHover : colBtn);
  strokeRect(c, r.x, r.y, r.w, r.h, 1, hot ? colAccent : colLine);
  Color glyph = hot ? colAccent : colText;
  double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  // The bar alone is the minus sign; a second bar crossing it at the centre makes the plus.
  fillRect(c, cx - 7, cy - 1, 14, 2, glyph);
  if (plus) fillRect(c, cx - 1, cy - 7, 2, 14, glyph);
}

}  // namespace

void Game::drawNewProject(Canvas& screen) const {
  newProjLayout l = newProjRect();
  drawSubHeader(screen, "新建工程", "选择歌姬、设定速度，然后开始创作", lastMouse);
  // Drawn before the card and offset by 4 pixels each way, so only its right and lower edges show.
  fillRect(screen, 294, 100, 600, 400, kCardShadow);
  drawCard(screen, false, false, {290, 96, 600, 400});

  drawText(screen, "工程名", colDim, l.nameLabel.x, l.nameLabel.y, 13);
  const Rect& f = l.nameRect;
  fillRect(screen, f.x, f.y, f.w, f.h, kNameFieldFace);
  strokeRect(screen, f.x, f.y, f.w, f.h, 1, colAccent);
  if (newProjName.empty()) {
    drawText(screen, "输入工程名", colDim, f.x + 14, f.y + 12, 15);
  } else {
    drawText(screen, newProjName, colText, f.x + 14, f.y + 12, 15);
  }
  // Shown for 30 frames and hidden for 30. With no name the text width is zero, so the caret
  // stands at the start of the placeholder.
  if ((frames / 30) % 2 == 0) {
    fillRect(screen, f.x + 14 + platform::TextWidth(newProjName, 15) + 1, f.y + 10, 2, 22,
             colAccent);
  }

  drawText(screen, "速度", colDim, l.bpmLabel.x, l.bpmLabel.y + 2, 13);
  drawText(screen, fmt::format("{} BPM", static_cast<int64_t>(newProjTempo)), colText,
           l.bpmLabel.x + 96, l.bpmLabel.y - 3, 17);
  drawStepperBtn(screen, false, l.minusRect, lastMouse);
  drawStepperBtn(screen, true, l.plusRect, lastMouse);

  drawText(screen, "歌姬", colDim, l.singerLabel.x, l.singerLabel.y + 2, 13);
  // Holding the shared pointer keeps the bank alive until its name is drawn, even if another
  // becomes current.
  std::shared_ptr<Voicebank> bank = ActiveBank();
  drawText(screen, bank ? bank->Name : "（未加载）", colText, l.singerText.x, l.singerText.y, 14);

  drawLine(screen, 330, l.dividerY, 850, l.dividerY, 1, cardLine);
  btnAccent(screen, "创建工程", colAccent, l.makeRect);
  btnPlain(*this, screen, "取消", false, l.cancelRect);
}

// Typed text goes in first, then Backspace, then Enter, so an Enter in the same tick creates the
// project with the name as just edited.
void Game::newProjectTypeName() {
  for (char32_t c : in->Typed()) {
    if (c >= 32 && c != 127 && RuneCount(newProjName) < kNameMaxChars) newProjName += EncodeUtf8(c);
  }
  if (in->KeyPressed(Key::Backspace)) popLastRune(newProjName);
  if (in->KeyPressed(Key::Enter)) createProject();
}

// The rectangles are tried in turn and the first hit wins; a press elsewhere does nothing.
void Game::handleNewProject(int mx, int my) {
  newProjLayout l = newProjRect();
  if (my < 56 && onSubHeaderBack(mx, my)) {
    page = 0;
  } else if (inside(mx, my, l.minusRect)) {
    // Steps of 5 stop at 40 and, for plus, at 240: a press at 240 would give 245 and is held at
    // 240.
    newProjTempo = std::max(40.0, newProjTempo - 5);
  } else if (inside(mx, my, l.plusRect)) {
    newProjTempo = std::min(240.0, newProjTempo + 5);
  } else if (inside(mx, my, l.makeRect)) {
    createProject();
  } else if (inside(mx, my, l.cancelRect)) {
    // Cancel drops the typed name but keeps the tempo, whereas the back button keeps both.
    newProjName.clear();
    page = 0;
  }
}

// All the work sits in the callback given to askBeforeLeaving, so until that runs the current
// project, the typed name and the page stay as they are. The name and tempo are read when it runs,
// not when the button is pressed.
void Game::createProject() {
  askBeforeLeaving([this] {
    Project p;
    p.Name = newProjName.empty() ? "未命名工程" : newProjName;
    p.Tempo = newProjTempo;
    std::shared_ptr<Voicebank> bank = ActiveBank();
    // The reference points into p.Tracks, so adding another track while it is in use could leave
    // it dangling.
    Track& t = p.Tracks.emplace_back();
    t.Name = kDefaultTrackName;
    t.Singer = bank ? bank->Dir : "";
    p.Active = 0;
    // Comes after the track is filled in and Active is set, since it works from the active track.
    p.loadActive();
    // Copied because p is moved away on the next line and the notice still needs the name.
    std::string name = p.Name;
    replaceProject(std::move(p));
    newProjName.clear();
    page = 4;
    setNotice("已创建工程「" + name + "」");
  });
}

}  // namespace tv::editor
