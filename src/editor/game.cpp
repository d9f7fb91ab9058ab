/*
 * Builds the Game and provides what its pages share: notices, undo and redo, resetting the view,
 * stopping playback and drawing text. Undo and redo take a whole project from the history and
 * install it through applySnapshot, which also clears whatever referred to the old notes. Notices
 * are stamped in whole seconds from the replaceable clock, and drawNotice measures their age
 * against that same clock.
 */
#include "editor/game.h"

#include "analysis/mic.h"
#include "core/text.h"
#include "editor/palette.h"
#include "editor/playback.h"
#include "platform/text_measure.h"
#include "models/downloader.h"

namespace tv::editor {

std::unique_ptr<Game> g;
std::shared_ptr<platform::AudioContext> audioCx;
// Statics in one file are destroyed in reverse order, so player is released before audioCx.
std::unique_ptr<platform::Player> player;

namespace {
// Undo depth: enough for a long session, bounded so snapshots of big songs stay affordable.
constexpr int kHistoryDepth = 200;
}  // namespace

std::unique_ptr<Game> NewGame() {
  auto game = std::make_unique<Game>();
  game->proj = NewProject();
  game->settings = &AppSettings();
  game->history = History(kHistoryDepth);
  game->downloader = std::make_shared<Downloader>();
  game->selected = -1;
  game->compareTrack = -1;
  game->showPitch = true;
  game->page = 0;
  game->newProjTempo = 120;
  game->activeKind = "UTAU";
  // Rows count down from pitch 96, so 22.7 puts the top of the roll near pitch 73.
  game->scrollPitch = kInitialScrollPitch;
  return game;
}

// Works on code points, not bytes, so a three-byte character such as 中 goes in one step instead of
// leaving broken UTF-8.
void popLastRune(std::string& s) {
  std::vector<char32_t> cps = DecodeUtf8(s);
  if (cps.empty()) return;
  cps.pop_back();
  s = EncodeUtf8(cps);
}

int64_t Game::nowUnix() const {
  return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}

void Game::resetView() {
  scrollBeat = 0;
  scrollPitch = kInitialScrollPitch;
  trackScroll = 0;
  // No track has index -1, so the active track counts as changed even if its index is the same as
  // before.
  revealedActive = -1;
  compareTrack = -1;
  selected = -1;
  selSet.clear();
  dragMode = 0;
  dragSnapshot.clear();
}

void Game::setNotice(std::string text) {
  notice = std::move(text);
  noticeAt = nowUnix();
}

void Game::pushHistory() { history.Push(&proj); }

void Game::undo() {
  if (std::optional<Project> snap = history.Undo(&proj)) {
    applySnapshot(std::move(*snap));
    setNotice("已撤销");
  } else {
    setNotice("没有可撤销的操作");
  }
}

void Game::redo() {
  if (std::optional<Project> snap = history.Redo(&proj)) {
    applySnapshot(std::move(*snap));
    setNotice("已重做");
  } else {
    setNotice("没有可重做的操作");
  }
}

void Game::applySnapshot(Project snapshot) {
  // Where the project lives is not an edit: a state from before the first save keeps the file.
  snapshot.Path = proj.Path;
  proj = std::move(snapshot);
  // Selection and drag state hold note indices, which could name other notes or run past the end
  // of the restored list.
  selected = -1;
  selSet.clear();
  dragMode = 0;
  dragSnapshot.clear();
  lastPrint = 0;
  dirtyAt = now();
}

void Game::stopPlayback() {
  if (player) {
    player->Close();
    player.reset();
  }
  // Cleared even when there is no player, so animating() stops asking for frames either way.
  playing = false;
}

void Game::txt(platform::Canvas& screen, std::string_view text, Color c, double x, double y,
               double size) const {
  screen.Text(text, static_cast<float>(x), static_cast<float>(y), static_cast<float>(size), c);
}

void Game::drawNotice(platform::Canvas& screen) const {
  // A notice set at second 100 still shows at 103 and is gone at 104. visibleStateKey tests the
  // same limit to trigger the frame that removes it, so change both together.
  if (notice.empty() || nowUnix() - noticeAt > 3) return;
  // The 40 is a 20 px margin on each side: text 200 wide gives a box of 240 at x 470, with the
  // text at 490.
  double w = platform::TextWidth(notice, 13) + 40;
  double x = (kScreenW - w) / 2;
  screen.FillRect(static_cast<float>(x), 650, static_cast<float>(w), 34, Color{255, 255, 255, 248});
  screen.StrokeRect(static_cast<float>(x), 650, static_cast<float>(w), 34, 1, colNote);
  txt(screen, notice, colText, x + 20, 659, 13);
}

}  // namespace tv::editor
