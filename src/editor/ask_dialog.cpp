// The three-answer question drawn over any page ("保存" / "不保存" / "取消" before leaving a
// project, or whether to restore a recovery). While it is open it takes all input.
#include <algorithm>

#include "core/text.h"
#include "editor/controls.h"
#include "editor/palette.h"
#include "editor/widgets.h"
#include "platform/text_measure.h"

namespace tv::editor {

using platform::Key;
using platform::MouseButton;

namespace {

constexpr Rect kPanel{350, 290, 480, 150};
constexpr Color kShadow{0, 0, 0, 40};

// Buttons sit in a row at the panel's bottom right, the first answer leftmost.
Rect answerRect(const AskDialog& a, int i) {
  double right = kPanel.x + kPanel.w - 16;
  std::array<double, 3> w{};
  for (size_t k = 0; k < 3; ++k) {
    w[k] = std::max(84.0, platform::TextWidth(a.answers[k], 13) + 28);
  }
  double x = right - (w[0] + w[1] + w[2] + 16);
  for (int k = 0; k < i; ++k) x += w[static_cast<size_t>(k)] + 8;
  return {x, kPanel.y + kPanel.h - 48, w[static_cast<size_t>(i)], 32};
}

}  // namespace

void Game::openAsk(std::string title, std::string message, std::array<std::string, 3> answers,
                   std::function<void(int)> onAnswer) {
  ask.open = true;
  ask.title = std::move(title);
  ask.message = std::move(message);
  ask.answers = std::move(answers);
  ask.focus = 0;
  ask.onAnswer = std::move(onAnswer);
}

void Game::askInput(int mx, int my) {
  int answer = -1;
  if (in->KeyPressed(Key::Escape)) answer = 2;
  if (in->KeyPressed(Key::Enter)) answer = ask.focus;
  if (in->KeyPressed(Key::Tab) || in->KeyPressed(Key::Right)) {
    ask.focus = (ask.focus + (in->Shift() ? 2 : 1)) % 3;
  }
  if (in->KeyPressed(Key::Left)) ask.focus = (ask.focus + 2) % 3;
  if (in->ButtonPressed(MouseButton::Left)) {
    for (int i = 0; i < 3; ++i) {
      if (inside(mx, my, answerRect(ask, i))) answer = i;
    }
  }
  lastMouse = {mx, my};
  if (answer < 0) return;
  // Closed before the answer runs, which may open the next question.
  std::function<void(int)> onAnswer = std::move(ask.onAnswer);
  ask = AskDialog{};
  if (onAnswer) onAnswer(answer);
}

void Game::drawAskDialog(platform::Canvas& screen) const {
  if (!ask.open) return;
  fillRect(screen, {0, 0, kScreenW, kScreenH}, Color{0, 0, 0, 24});
  fillRect(screen, {kPanel.x + 4, kPanel.y + 4, kPanel.w, kPanel.h}, kShadow);
  fillRect(screen, kPanel, colPanel);
  strokeRect(screen, kPanel, 1, colAccent);
  txt(screen, ask.title, colDim, kPanel.x + 20, kPanel.y + 16, 12);
  txt(screen, ask.message, colText, kPanel.x + 20, kPanel.y + 42, 14);
  for (int i = 0; i < 3; ++i) {
    Rect r = answerRect(ask, i);
    const std::string& label = ask.answers[static_cast<size_t>(i)];
    if (i == 0) {
      btnAccent(screen, label, colAccent, r);
    } else {
      btnPlain(*this, screen, label, false, r);
    }
    if (i == ask.focus) strokeRect(screen, {r.x - 3, r.y - 3, r.w + 6, r.h + 6}, 2, colAccent);
  }
  // Under the message, clear of the buttons, which may reach the panel's left half.
  txt(screen, "回车确认  Esc 取消  Tab 切换", colDim, kPanel.x + 20, kPanel.y + 70, 9);
}

}  // namespace tv::editor
