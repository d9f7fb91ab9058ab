// Playback: a background render of a snapshot of the song, handed to the loop through
// renderCh, then played through the one current player while the roll shows the play head.

#include "core/log.h"
#include "editor/game.h"
#include "editor/job_runner.h"
#include "editor/jobs.h"
#include "editor/playback.h"
#include "render/render_front.h"

namespace tv::editor {

namespace {
// The play head runs on for this long after the last note ends.
constexpr double kPlayTailSec = 0.4;

// A stale result gives way rather than blocking behind it.
void postLatest(BoundedQueue<std::vector<uint8_t>>& out, std::vector<uint8_t> bytes) {
  if (!out.TryPush(bytes)) {
    out.TryPop();
    out.Push(std::move(bytes));
  }
}

}  // namespace

void Game::Play() {
  if (proj.Notes.empty() || rendering) return;
  stopPlayback();
  rendering = true;
  renderProgress = std::make_shared<WorkProgress>();
  std::shared_ptr<DSPipeline> pipe = activeKind == "DiffSinger" ? dsPipe : nullptr;
  startJob([snapshot = proj.Clone(), pipe, out = renderCh, progress = renderProgress]() {
    std::vector<uint8_t> bytes;
    if (pipe) {
      bytes = dsPlaybackPCM(*pipe, snapshot);
    } else if (Result<RenderedAudio> audio = Synthesize(snapshot, "female", progress.get());
               !audio) {
      Log("播放失败: {}", audio.error().text());  // nothing plays
    } else {
      bytes = **audio;
    }
    postLatest(*out, std::move(bytes));
  }, [out = renderCh] { postLatest(*out, {}); });  // an empty buffer ends `rendering`
}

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
