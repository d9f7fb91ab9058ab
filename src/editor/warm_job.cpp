// Idle warm-up: 0.7 s after the last edit the song is rendered once in the background, so the
// render caches already hold it when the user presses play.

#include "editor/game.h"
#include "editor/job_runner.h"
#include "render/render_front.h"
#include "render/world_bridge.h"

namespace tv::editor {

namespace {
constexpr auto kWarmDelay = std::chrono::milliseconds(700);
}

void Game::tickWarm() {
  if (tickPrint != lastPrint) {
    lastPrint = tickPrint;
    dirtyAt = now();
    return;
  }
  if (warmDoneCh->TryPop()) {
    warming = false;
    dirtyAt = TimePoint{};
  }
  if (warming || dirtyAt == TimePoint{} || proj.Notes.empty() || now() - dirtyAt < kWarmDelay ||
      !WorldReady()) {
    return;
  }
  warming = true;
  int gen = ++warmGen;
  startJob([snapshot = proj.Clone(), gen, out = warmDoneCh] {
    (void)Synthesize(snapshot, "female");
    out->Push(gen);
  }, [gen, out = warmDoneCh] { out->Push(gen); });
}

}  // namespace tv::editor
