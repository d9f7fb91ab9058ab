// Playback: a background render of a snapshot of the song, handed to the loop through
// renderCh, then played through the one current player while the roll shows the play head.
#include "editor/game.h"
#include "editor/playback.h"

namespace tv::editor {

namespace {
// The play head runs on for this long after the last note ends.
constexpr double kPlayTailSec = 0.4;
}  // namespace

void Game::startPlayback() {
  std::optional<std::vector<uint8_t>> bytes = renderCh->TryPop();
  if (!bytes) return;
  rendering = false;
  if (!audioCx || bytes->empty()) return;
  player = audioCx->NewPlayer(std::move(*bytes));
  player->Play();
  playing = true;
  playStart = now();
}

void Game::tickPlayHead() {
  if (!playing) return;
  double el = std::chrono::duration<double>(now() - playStart).count();
  if (el > proj.Duration() + kPlayTailSec) playing = false;
}

}  // namespace tv::editor
