// Unsaved changes: how the editor tells them, asks before they would be left behind, and gives
// every opened, created or restored project a fresh undo history of its own.
#include "core/log.h"
#include "core/project_file.h"
#include "editor/game.h"
#include "editor/recovery_writer.h"
#include "songio/song_file.h"

namespace tv::editor {

bool Game::hasUnsavedChanges() const { return proj.ContentFingerprint() != savedPrint; }

void Game::askBeforeLeaving(std::function<void()> proceed) {
  if (!hasUnsavedChanges()) {
    proceed();
    return;
  }
  std::string name = proj.Name.empty() ? "未命名工程" : proj.Name;
  openAsk("未保存的修改", "「" + name + "」有未保存的修改，要先保存吗？",
          {"保存", "不保存", "取消"}, [this, proceed = std::move(proceed)](int answer) {
            if (answer == 0 && saveProject()) proceed();
            if (answer == 1) {
              // The user let these edits go: their recovery file goes too.
              if (!recoveryFile.empty()) QueueRecoveryRemove(recoveryFile);
              recoveryPrint = 0;
              savedPrint = proj.ContentFingerprint();
              proceed();
            }
          });
}

void Game::RequestClose() {
  askBeforeLeaving([this] { quitting = true; });
}

void Game::replaceProject(Project p, bool unsaved) {
  stopPlayback();
  proj = std::move(p);
  proj.CurTrack();
  resetView();
  editingLyric = false;
  renameTrack = false;
  lastPrint = 0;
  history.Reset(nullptr);
  savedPrint = unsaved ? 0 : proj.ContentFingerprint();
  recoveryFile = NewRecoveryFile(proj.Name.empty() ? "未命名工程" : proj.Name);
  recoveryPrint = 0;
  watchPrint = 0;
  lastAutoSave = TimePoint{};
}

void Game::openProjectFile(const std::string& path) {
  if (IsForeignSong(path)) {
    openSongFile(path);
    return;
  }
  // A file that does not open is reported before anything is asked, so that "不保存" never
  // lets the edits go while the editor stays where it is.
  if (Result<Project> check = LoadProject(path); !check) {
    setNotice("打开失败: " + check.error().text());
    return;
  }
  askBeforeLeaving([this, path] {
    // Read again: "保存" may just have written this very file.
    Result<Project> loaded = LoadProject(path);
    if (!loaded) {
      setNotice("打开失败: " + loaded.error().text());
      return;
    }
    loaded->Path = path;
    auto open = [this, p = std::move(*loaded)]() mutable {
      replaceProject(std::move(p));
      page = 4;
    };
    int64_t fileTime = FileModTimeNs(path);
    for (const RecoveryEntry& r : ListRecoveries()) {
      if (!r.Damage.empty() || r.ProjectPath.empty() || !samePath(r.ProjectPath, path)) continue;
      if (r.ModTimeNs <= fileTime) break;  // newest first: the rest are older still
      std::string file = r.File;
      openAsk("恢复未保存的修改",
              "这个工程有 " + recoveryTimeText(r.ModTimeNs) + " 自动保存的未保存修改。",
              {"恢复未保存的修改", "打开已保存的版本", "取消"},
              [this, file, open = std::move(open)](int answer) mutable {
                if (answer == 0) restoreRecovery(file);
                if (answer == 1) open();
              });
      return;
    }
    open();
  });
}

}  // namespace tv::editor
