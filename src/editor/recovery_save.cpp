// Crash recovery. While the editor shows a project with unsaved changes, the project and its
// undo history are written to the project's own recovery file shortly after each pause in
// editing (and at least once a minute while editing goes on); the write runs in the
// background. A normal save removes the file. At start the home page offers what an earlier
// session left behind, and opening a project offers its recovery when that is newer.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

#include "core/log.h"
#include "core/project_file.h"
#include "editor/controls.h"
#include "editor/palette.h"
#include "editor/recovery_writer.h"
#include "editor/widgets.h"

namespace tv::editor {

namespace {
// A pause this long after an edit saves it; steady editing still saves every minute.
constexpr auto kQuietBeforeSave = std::chrono::seconds(2);
constexpr auto kAutoSaveEvery = std::chrono::seconds(60);

constexpr Rect kOfferBox{252, 20, 676, 52};
Rect offerRestoreRect() { return {kOfferBox.x + 420, kOfferBox.y + 11, 150, 30}; }
Rect offerDiscardRect() { return {kOfferBox.x + 578, kOfferBox.y + 11, 84, 30}; }
}  // namespace

std::string recoveryTimeText(int64_t ns) {
  std::time_t t = static_cast<std::time_t>(ns / 1'000'000'000);
  std::time_t today = std::time(nullptr);
  std::tm a{}, b{};
  localtime_r(&t, &a);
  localtime_r(&today, &b);
  if (a.tm_year == b.tm_year && a.tm_yday == b.tm_yday) return fmt::format("{:%H:%M}", a);
  return fmt::format("{:%m-%d %H:%M}", a);
}

void Game::tickAutoSave() {
  if (page != 4) return;
  if (tickPrint != watchPrint) {
    watchPrint = tickPrint;
    changedAt = now();
  }
  if (tickPrint == savedPrint) {
    // Back where the file is (saved, or undone to it): nothing to recover.
    if (recoveryPrint != 0) QueueRecoveryRemove(recoveryFile);
    recoveryPrint = 0;
    return;
  }
  if (tickPrint == recoveryPrint) return;
  bool quiet = now() - changedAt >= kQuietBeforeSave;
  bool due = lastAutoSave != TimePoint{} && now() - lastAutoSave >= kAutoSaveEvery;
  if (quiet || due) autoSave();
}

void Game::autoSave() {
  if (recoveryFile.empty()) recoveryFile = NewRecoveryFile(proj.Name);
  auto state = std::make_shared<RecoveryState>();
  state->ProjectPath = proj.Path;
  state->Live = proj.Clone();
  state->History = history.Snapshots();
  state->Pos = history.Pos();
  recoveryPrint = proj.ContentFingerprint();
  lastAutoSave = now();
  QueueRecoveryWrite(recoveryFile, std::move(state));
}

void Game::dropRecoveriesAfterSave() {
  if (!recoveryFile.empty()) QueueRecoveryCleanup(recoveryFile, proj.Path);
  recoveryPrint = 0;
}

void Game::scanRecoveries() {
  recoveryOffers.clear();
  std::vector<std::string> damaged;
  for (RecoveryEntry& r : ListRecoveries()) {
    if (!r.Damage.empty()) {
      Log("{}（{}，已保留）", r.Damage, r.File);
      damaged.push_back(r.File);
      continue;
    }
    // A project saved after its recovery was written does not need it.
    if (!r.ProjectPath.empty() && FileModTimeNs(r.ProjectPath) >= r.ModTimeNs) continue;
    recoveryOffers.push_back(std::move(r));
  }
  if (!damaged.empty()) {
    setNotice(fmt::format("有 {} 个恢复文件已损坏，已保留在 {}", damaged.size(), recoveryDir()));
  }
}

bool Game::restoreRecovery(const std::string& file) {
  Result<RecoveryState> s = ReadRecovery(file);
  std::erase_if(recoveryOffers, [&](const RecoveryEntry& r) { return r.File == file; });
  if (!s) {
    Log("{}（{}，已保留）", s.error().text(), file);
    setNotice(s.error().text() + "，文件已保留");
    return false;
  }
  Project live = std::move(s->Live);
  replaceProject(std::move(live), true);
  // What the file holds still counts as saved, so undoing back to it clears the mark.
  if (!proj.Path.empty()) {
    Result<Project> onDisk = LoadProject(proj.Path);
    if (onDisk) savedPrint = onDisk->ContentFingerprint();
  }
  history.Restore(std::move(s->History), s->Pos);
  recoveryFile = file;  // this session carries on in the same file
  recoveryPrint = proj.ContentFingerprint();
  page = 4;
  setNotice("已恢复未保存的修改");
  return true;
}

void Game::drawRecoveryOffer(platform::Canvas& screen) const {
  if (recoveryOffers.empty()) return;
  const RecoveryEntry& r = recoveryOffers.front();
  drawCard(screen, false, false, kOfferBox);
  std::string name = ellipsize(r.Name.empty() ? "未命名工程" : r.Name, 14, 13);
  txt(screen, "「" + name + "」有未保存的修改", colText, kOfferBox.x + 16, kOfferBox.y + 9, 13);
  std::string when = "自动保存于 " + recoveryTimeText(r.ModTimeNs);
  if (recoveryOffers.size() > 1) when += fmt::format("（还有 {} 个）", recoveryOffers.size() - 1);
  txt(screen, when, colDim, kOfferBox.x + 16, kOfferBox.y + 31, 10);
  btnAccent(screen, "恢复未保存的修改", colAccent, offerRestoreRect());
  btnPlain(*this, screen, "丢弃", false, offerDiscardRect());
}

bool Game::handleRecoveryOffer(int mx, int my) {
  if (recoveryOffers.empty()) return false;
  std::string file = recoveryOffers.front().File;
  if (inside(mx, my, offerRestoreRect())) {
    askBeforeLeaving([this, file] { restoreRecovery(file); });
    return true;
  }
  if (inside(mx, my, offerDiscardRect())) {
    QueueRecoveryRemove(file);
    recoveryOffers.erase(recoveryOffers.begin());
    setNotice("已丢弃未保存的修改");
    return true;
  }
  return false;
}

}  // namespace tv::editor
