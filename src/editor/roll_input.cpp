// The roll's keyboard, pointer and wheel handling for the select and pencil tools: the
// right-click deletions, selection by click and rubber band, the note pencil, the scroll-bar
// drag and the move/resize drag of the selected notes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <numeric>

#include "editor/game.h"

namespace tv::editor {

using platform::Key;
using platform::MouseButton;

namespace {
constexpr auto kDoubleClick = std::chrono::milliseconds(400);
// Both limits are in beats; the lower one equals one step of the quarter-beat grid, so snapping
// cannot produce a length of zero.
constexpr double kMinLength = 0.25;
constexpr double kMaxLength = 64;
}  // namespace

void Game::rollKeys() {
  const Key keys[] = {Key::Up, Key::Down, Key::Left, Key::Right, Key::PageUp, Key::PageDown};
  if (std::none_of(std::begin(keys), std::end(keys), [&](Key k) { return in->KeyPressed(k); })) {
    return;
  }
  // Taken before the loop changes anything, so one undo step brings back the whole selection.
  pushHistory();
  // Shift as it was when the arrow went down, however quickly it was let go.
  bool shift = in->PressedWithShift(Key::Up) || in->PressedWithShift(Key::Down);
  for (int i : selSet) {
    if (!isNote(i)) continue;
    Note& n = proj.Notes[static_cast<size_t>(i)];
    // The first matching branch wins, so a note gets one change per tick. The Shift cases have to
    // come first, because the plain Up and Down tests would match the same presses and move the
    // pitch instead.
    if (shift && in->PressedWithShift(Key::Up)) {
      n.Length = std::min(kMaxLength, snap(n.Length + 0.25));
    } else if (shift && in->PressedWithShift(Key::Down)) {
      n.Length = std::max(kMinLength, snap(n.Length - 0.25));
    } else if (in->KeyPressed(Key::Up)) {
      n.Pitch = clampInt(n.Pitch + 1, 36, 96);
    } else if (in->KeyPressed(Key::Down)) {
      n.Pitch = clampInt(n.Pitch - 1, 36, 96);
    } else if (in->KeyPressed(Key::Left)) {
      // Snapping also pulls a note onto the grid: from 1.1, one step left gives 0.85, which
      // becomes 0.75.
      n.Beat = std::max(0.0, snap(n.Beat - 0.25));
    } else if (in->KeyPressed(Key::Right)) {
      n.Beat = snap(n.Beat + 0.25);
    } else if (in->KeyPressed(Key::PageUp)) {
      n.Pitch = clampInt(n.Pitch + 12, 36, 96);
    } else if (in->KeyPressed(Key::PageDown)) {
      n.Pitch = clampInt(n.Pitch - 12, 36, 96);
    }
  }
  dirtyAt = now();
}

// Sorts the notes and returns the new index for each old one, so that callers can carry a
// selection across. Starts of 2, 0 and 1 give order {1, 2, 0} and a result of {2, 0, 1}. The order
// has to be worked out before proj.Sort, while the old indexes still fit the notes.
std::vector<int> Game::sortNotesTracking() {
  std::vector<int> order(proj.Notes.size());
  std::iota(order.begin(), order.end(), 0);
  // The same stable order by start that Project::Sort produces.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return proj.Notes[static_cast<size_t>(a)].Beat < proj.Notes[static_cast<size_t>(b)].Beat;
  });
  proj.Sort();
  std::vector<int> newIndex(order.size());
  for (size_t k = 0; k < order.size(); ++k) newIndex[static_cast<size_t>(order[k])] = static_cast<int>(k);
  return newIndex;
}

void Game::deleteSelected() {
  std::set<int> doomed = selSet;
  // With an empty set the primary note alone is deleted.
  if (doomed.empty() && isNote(selected)) doomed.insert(selected);
  std::vector<Note> kept;
  // The survivors are copied out instead of erasing in place, which would shift the indexes that
  // doomed still refers to.
  for (size_t i = 0; i < proj.Notes.size(); ++i) {
    if (!doomed.contains(static_cast<int>(i))) kept.push_back(proj.Notes[i]);
  }
  size_t removed = proj.Notes.size() - kept.size();
  if (removed > 0) {
    // The snapshot has to precede the assignment below, and is skipped when nothing was removed,
    // so no empty undo step appears.
    pushHistory();
    proj.Notes = std::move(kept);
    selSet.clear();
    selected = -1;
    dragMode = 0;
    setNotice(removed == 1 ? std::string("已删除 1 个音符")
                           : fmt::format("已删除 {} 个音符", removed));
  }
  dirtyAt = now();
}

// A press on empty space clears the selection. On a note belonging to a selection of several it
// deletes them all; on any other note it deletes that one and drops whatever else was selected.
void Game::rightPressInRoll(int mx, int my) {
  int hit = hitNote(mx, my).first;
  if (hit < 0) {
    selSet.clear();
    selected = -1;
  } else if (selSet.contains(hit) && selSet.size() > 1) {
    deleteSelected();
  } else {
    pushHistory();
    // Copied before the erase, since the notice still needs it afterwards.
    std::string lyric = proj.Notes[static_cast<size_t>(hit)].Lyric;
    proj.Notes.erase(proj.Notes.begin() + hit);
    selected = -1;
    selSet.clear();
    dirtyAt = now();
    setNotice(fmt::format("已删除音符「{}」", lyric));
  }
}

// Whether this press is a click or a band is settled later: rollPointer sets boxMoved once the
// pointer has travelled, and releaseBand acts on it. With Shift or Ctrl the band adds to the
// current selection.
void Game::startBand(int mx, int my) {
  boxActive = true;
  boxMoved = false;
  boxStart = {mx, my};
  if (!in->Shift() && !in->Ctrl()) {
    selSet.clear();
    selected = -1;
  }
}

// A left press on note hit; false when the tick ends here.
bool Game::pressOnNote(int hit, bool onEdge, int mx, int my) {
  TimePoint t = now();
  if (lastClickTime != TimePoint{} && t - lastClickTime < kDoubleClick &&
      std::abs(mx - lastClickPos.x) <= 8 && std::abs(my - lastClickPos.y) <= 8) {
    selSet = {hit};
    selected = hit;
    beginLyricEdit(hit);
    // Forgetting the click keeps a quick third press from counting as another double click.
    lastClickTime = TimePoint{};
    return false;
  }
  lastClickTime = t;
  lastClickPos = {mx, my};
  if (in->Shift() || in->Ctrl()) {
    // A modifier click takes a selected note out unless it is the primary one; an unselected note
    // is added and becomes primary.
    if (selSet.contains(hit) && hit != selected) {
      selSet.erase(hit);
    } else {
      selSet.insert(hit);
      selected = hit;
    }
    return false;
  }
  // Pressing a note that is already selected keeps the rest, so the whole group can be dragged.
  if (!selSet.contains(hit)) selSet = {hit};
  selected = hit;
  pushHistory();
  dragStart = {static_cast<double>(mx), static_cast<double>(my)};
  dragNote = proj.Notes[static_cast<size_t>(hit)];
  dragMode = onEdge ? 2 : 1;
  // dragNotes works from these copies on every tick, not from the last positions, so rounding and
  // clamping do not build up along the way.
  dragSnapshot.clear();
  for (int i : selSet) {
    if (isNote(i)) dragSnapshot[i] = proj.Notes[static_cast<size_t>(i)];
  }
  return true;
}

void Game::releaseBand(int mx, int my) {
  if (boxMoved) {
    Rect band{static_cast<double>(std::min(boxStart.x, mx)),
              static_cast<double>(std::min(boxStart.y, my)),
              static_cast<double>(std::abs(mx - boxStart.x)),
              static_cast<double>(std::abs(my - boxStart.y))};
    for (int i = 0; i < static_cast<int>(proj.Notes.size()); ++i) {
      if (!rectsOverlap(noteRect(i), band)) continue;
      selSet.insert(i);
      // If there is no primary note yet, the touched note with the lowest index becomes it.
      if (selected == -1) selected = i;
    }
  } else if (toolMode == 1) {
    pencilNote(mx, my);
  } else if (!in->Shift()) {
    selSet.clear();
    selected = -1;
  }
  boxActive = false;
}

void Game::pencilNote(int mx, int my) {
  pushHistory();
  // At x 300 unscrolled, the pointer is 50 px or 0.735 beats in, which snaps to 0.75.
  proj.Notes.push_back(Note{.Pitch = clampInt(yToPitch(my), 36, 96),
                            .Beat = std::max(0.0, snap(xToBeat(mx))),
                            .Length = 1,
                            .Lyric = "a",
                            .Pit = {}});
  // The new note was last before the sort, so its old index is size - 1.
  int created = sortNotesTracking()[proj.Notes.size() - 1];
  selected = created;
  selSet = {created};
  dirtyAt = now();
}

void Game::dragNotes(int mx, int my) {
  double dx = mx - dragStart.x, dy = my - dragStart.y;
  // Screen y grows downwards while pitch grows upwards, hence the subtraction below: 30 px up
  // gives d = -2, and pitch 60 becomes 62.
  int64_t d = static_cast<int64_t>(std::round(dy / 18));
  double step = snapDelta(dx / 68);
  for (const auto& [i, orig] : dragSnapshot) {
    if (!isNote(i)) continue;
    Note n = orig;
    if (dragMode == 1) {
      n.Beat = std::max(0.0, snap(orig.Beat + step));
      n.Pitch = clampInt(orig.Pitch - d, 36, 96);
    } else {
      n.Length = std::clamp(snap(orig.Length + step), kMinLength, kMaxLength);
    }
    proj.Notes[static_cast<size_t>(i)] = std::move(n);
  }
  dirtyAt = now();
  // The primary note follows the cursor itself; its length has no upper bound.
  Note n = dragNote;
  if (dragMode == 1) {
    n.Beat = std::max(0.0, snap(dragNote.Beat + dx / 68));
    n.Pitch = clampInt(dragNote.Pitch - d, 36, 96);
  } else {
    n.Length = std::max(kMinLength, snap(dragNote.Length + dx / 68));
  }
  // Comes after the loop so that it replaces what the loop stored for the primary note. The caller
  // has checked that selected is a valid index.
  proj.Notes[static_cast<size_t>(selected)] = std::move(n);
}

// Sorting waits for the release because selSet, selected and dragSnapshot all hold indexes that
// must stay put during the drag.
void Game::endNoteDrag() {
  // Carry the selection over to the notes' new places after the re-sort.
  std::vector<int> newIndex = sortNotesTracking();
  std::set<int> moved;
  for (int i : selSet) {
    if (isNote(i)) moved.insert(newIndex[static_cast<size_t>(i)]);
  }
  selSet = std::move(moved);
  selected = -1;
  dragMode = 0;
  dragSnapshot.clear();
}

void Game::rollPointer(int mx, int my) {
  // Presses are ignored during the first kStartGuardTicks ticks; holding and releasing are not
  // held back.
  bool clicksOn = frames > kStartGuardTicks;
  bool leftPress = in->ButtonPressed(MouseButton::Left) && clicksOn;
  bool rightPress = in->ButtonPressed(MouseButton::Right) && clicksOn;
  bool leftHeld = in->ButtonHeld(MouseButton::Left);
  bool leftUp = in->ButtonReleased(MouseButton::Left);

  if (page == 4 && rightPress && my >= 52 && my < 136) openTrackMenu(mx, my);
  // Tool 2 hands the rest of the tick to pitInput, after the track menu has had its chance.
  if (page == 4 && toolMode == 2) {
    pitInput(mx, my);
    return;
  }

  if (rightPress && inRoll(mx, my)) {
    rightPressInRoll(mx, my);
  } else if (leftPress && inRoll(mx, my)) {
    auto [hit, onEdge] = hitNote(mx, my);
    if (hit < 0) {
      startBand(mx, my);
    } else if (!pressOnNote(hit, onEdge, mx, my)) {
      return;
    }
  }

  if (boxActive && leftHeld &&
      (std::abs(mx - boxStart.x) > 4 || std::abs(my - boxStart.y) > 4)) {
    // Stays set until the next band starts, so returning to the starting point does not turn the
    // band back into a click.
    boxMoved = true;
  }
  if (boxActive && leftUp) releaseBand(mx, my);

  if (vscrollDrag && leftHeld) {
    // The pointer's height on the track maps straight to the scroll range: y 162 is 0, y 428 is
    // half and y 694 is the maximum.
    scrollPitch = clampScrollPitch(std::clamp((my - 162) / 532.0, 0.0, 1.0) * kMaxScrollPitch);
  } else if (!leftHeld) {
    vscrollDrag = false;
  }
  vscrollHot = mx > 1161 && my >= 162 && my <= 694;

  if (dragParam >= 0 && leftHeld) {
    applyParamFromMouse(dragParam, mx);
  } else if (!leftHeld) {
    dragParam = -1;
  }

  // The last move has to be applied before endNoteDrag re-sorts the notes and drops the snapshot.
  if (leftHeld && dragMode != 0 && isNote(selected)) dragNotes(mx, my);
  if (leftUp && dragMode != 0) endNoteDrag();

  rollWheel(mx, my);
  // Stored for drawRoll, which uses it as the moving corner of the band.
  lastMouse = {mx, my};
}

void Game::rollWheel(int mx, int my) {
  double w = in->WheelY();
  if (w == 0 || !inRoll(mx, my)) return;
  if (in->Shift() || in->Ctrl()) {
    // One unit of wheel travel moves one beat sideways, or two semitones in the branch below; the
    // start is the sole limit on scrollBeat here.
    scrollBeat = std::max(0.0, scrollBeat - w);
  } else {
    scrollPitch = clampScrollPitch(scrollPitch - 2 * w);
  }
}

}  // namespace tv::editor
