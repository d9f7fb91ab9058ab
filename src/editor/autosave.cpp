// Autosave: while the editor page shows a song, the whole project is written to
// projects/_autosave.tvr every 60 s, on the loop thread, without touching its own path.
#include "core/project_file.h"
#include "editor/game.h"

namespace tv::editor {

namespace {
constexpr auto kAutoSaveEvery = std::chrono::seconds(60);
}

void Game::tickAutoSave() {
  if (page != 4 || (proj.Notes.empty() && proj.Path.empty())) return;
  if (autoSaveClock != TimePoint{} && now() - autoSaveClock < kAutoSaveEvery) return;
  if (autoSaveClock != TimePoint{}) autoSave();
  autoSaveClock = now();
}

void Game::autoSave() {
  proj.syncActive();
  if (SaveProject(proj, projectsDir() + "/_autosave.tvr")) lastAutoSave = now();
}

}  // namespace tv::editor
