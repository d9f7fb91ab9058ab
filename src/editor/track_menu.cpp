// The track context menu opened by a right press on a lane: compare notes, rename, copy and
// delete the track.
#include <fmt/format.h>

#include <array>

#include "editor/controls.h"
#include "editor/palette.h"

namespace tv::editor {

using platform::Canvas;

namespace {

struct TrackMenuItem {
  const char* label;
  int kind;  // 1: destructive
};
// An entry's position is its item number: runTrackMenu switches on it, and trackMenuRect sizes the
// panel for four rows, so the three must change together.
constexpr std::array<TrackMenuItem, 4> trackMenuItems = {
    {{"音符对比", 0}, {"重命名音轨", 0}, {"复制音轨", 0}, {"删除音轨", 1}}};

constexpr Color kDestructiveHover{253, 232, 233, 255};

}  // namespace

// The 132 by 120 panel opens at the press unless it would cross x 1172 or y 732; then it is pinned
// to that edge. A press at (1100, 700) gives (1040, 612).
Rect Game::trackMenuRect() const {
  double h = 4 * 28 + 8;
  double x = trackMenuX + 132 > 1172 ? 1040 : trackMenuX;
  double y = trackMenuY + h > 732 ? 740 - h - 8 : trackMenuY;
  return {x, y, 132, h};
}

Rect Game::trackMenuItemRect(int i) const {
  Rect m = trackMenuRect();
  return {m.x + 4, m.y + 4 + 28.0 * i, 124, 28};
}

// A slider takes the press first: resetTrackMixer returns true even when the slider is already
// neutral, so the menu does not open over one. A lane with a negative track index opens nothing.
void Game::openTrackMenu(int mx, int my) {
  for (int slot = 0; slot < kTrackLanes; ++slot) {
    int i = laneTrack(slot);
    Rect lane = trackLaneRect(slot);
    if (i >= 0 && mx >= lane.x && mx < lane.x + lane.w && my >= lane.y && my < lane.y + lane.h) {
      if (resetTrackMixer(mx, my, slot, i)) return;  // a right press on a slider resets it
      trackMenu = true;
      trackMenuIdx = i;
      trackMenuX = static_cast<float>(mx);
      trackMenuY = static_cast<float>(my);
      return;
    }
  }
}

void Game::drawTrackMenu(Canvas& screen) const {
  Rect m = trackMenuRect();
  fillRect(screen, {m.x + 3, m.y + 3, m.w, m.h}, Color{0, 0, 0, 26});
  fillRect(screen, m, colPanel);
  strokeRect(screen, m, 1, colAccent);
  for (int i = 0; i < static_cast<int>(trackMenuItems.size()); ++i) {
    const TrackMenuItem& item = trackMenuItems[static_cast<size_t>(i)];
    Rect r = trackMenuItemRect(i);
    if (inside(lastMouse.x, lastMouse.y, r))
      fillRect(screen, r, item.kind == 1 ? kDestructiveHover : colHover);
    std::string label = i == 0 && compareTrack >= 0 ? std::string("音符对比  ●") : item.label;
    txt(screen, label, item.kind == 1 ? colRec : colText, r.x + 12, r.y + 7, 12);
  }
}

bool Game::handleTrackMenuClick(int mx, int my) {
  if (inside(mx, my, trackMenuRect())) {
    for (int i = 0; i < static_cast<int>(trackMenuItems.size()); ++i) {
      if (inside(mx, my, trackMenuItemRect(i))) {
        trackMenu = false;
        runTrackMenu(i);
        return true;
      }
    }
    // The 4 px rim around the rows belongs to no item, so a press there is swallowed and the menu
    // stays open.
    return true;
  }
  trackMenu = false;
  return true;
}

void Game::runTrackMenu(int item) {
  int t = trackMenuIdx;
  if (t < 0 || t >= static_cast<int>(proj.Tracks.size())) return;
  // Copied, because the delete notice needs the name after the track is gone.
  std::string name = proj.Tracks[static_cast<size_t>(t)].Name;
  switch (item) {
    case 0:
      if (proj.Tracks.size() < 2) {
        setNotice("只有一条音轨，没有可对比的对象");
        return;
      }
      if (t == compareTrack) {
        compareTrack = -1;
        setNotice("已关闭音符对比");
      } else {
        compareTrack = t;
        setNotice("正在对比音轨「" + name + "」");
      }
      break;
    case 1:
      renameTrack = true;
      renameIdx = t;
      renameBuf = name;
      break;
    case 2: {
      pushHistory();
      // Stores the working notes in their track first, since the track being copied may be the
      // active one.
      proj.syncActive();
      std::vector<Note> notes = proj.Tracks[static_cast<size_t>(t)].Notes;
      std::string copyName = name + " 副本";
      std::string singer = proj.Tracks[static_cast<size_t>(t)].Singer;  // AddTrack moves the tracks
      proj.AddTrack(copyName, singer);
      // AddTrack has made the new track active, so filling the working notes and syncing again
      // puts the copied notes into it.
      proj.Notes = std::move(notes);
      proj.syncActive();
      setNotice("已复制为「" + copyName + "」");
      break;
    }
    case 3:
      if (proj.Tracks.size() < 2) {
        setNotice("至少要保留一条音轨");
        return;
      }
      pushHistory();
      proj.RemoveTrack(t);
      // compareTrack is an index, so a removal below it shifts it: with track 2 compared, deleting
      // track 0 leaves 1.
      if (compareTrack == t) {
        compareTrack = -1;
      } else if (compareTrack > t) {
        --compareTrack;
      }
      setNotice("已删除音轨「" + name + "」");
      break;
    default:
      return;
  }
  // Refused items return before this, so they do not restart the idle delay that tickWarm measures
  // from dirtyAt.
  noticeAt = nowUnix();
  dirtyAt = now();
}

}  // namespace tv::editor
