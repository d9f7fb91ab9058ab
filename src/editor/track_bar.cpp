// The track bar under the toolbar: the singer avatar (which opens the singer picker), two
// track lanes at a time (scrolled by the wheel or the arrows) with their mixer strips and note
// previews, the add-track button and the singer label; and the two
// pop-ups that belong to it, the singer picker and the rename dialog.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "bank/active_bank.h"
#include "bank/art.h"
#include "bank/fs_util.h"
#include "core/text.h"
#include "editor/controls.h"
#include "editor/image_cache.h"
#include "editor/palette.h"
#include "editor/widgets.h"
#include "platform/text_measure.h"

namespace tv::editor {

using platform::Canvas;

namespace {

constexpr Color kActiveLane{248, 249, 250, 255};
constexpr Color kHoveredLane{251, 251, 252, 255};
constexpr Color kEmptyLaneHint{190, 194, 200, 255};

// The picture is fitted into this box, a click in it toggles the singer picker, and the accent
// ring is drawn 2 units outside it.
const Rect kAvatarBox{5, 58, 70, 70};

}  // namespace

// Lanes stop short of the right-hand column, which holds the add button, the scroll arrows,
// the lane count and the singer label.
Rect trackLaneRect(int i) { return {86, 58.0 + 38 * i, 954, 34}; }
// Uses the same 38 step as the lanes, a height of 34 plus a gap of 4, and ends at 1036, just
// inside the lane's edge at 1040.
Rect trackLanePreviewRect(int i) { return {330, 58.0 + 38 * i, 706, 34}; }
Rect addTrackLaneRect() { return {1046, 63, 34, 24}; }
Rect trackScrollUpRect() { return {1088, 63, 24, 24}; }
Rect trackScrollDownRect() { return {1116, 63, 24, 24}; }
// The picker opens under the avatar that opens it.
Rect singerPickerRowRect(int i) { return {9, 140.0 + 34 * i, 330, 30}; }

// Both sides are made absolute first, so a relative and an absolute spelling of the same folder
// match.
bool samePath(const std::string& a, const std::string& b) { return mustAbs(a) == mustAbs(b); }

// Turns a visible lane into an index in proj.Tracks, or -1 when the lane is empty or the slot is
// out of range. With trackScroll 3, slot 1 is track 4, and -1 if there are only four tracks.
int Game::laneTrack(int slot) const {
  int t = trackScroll + slot;
  return slot >= 0 && slot < kTrackLanes && t >= 0 && t < static_cast<int>(proj.Tracks.size()) ? t
                                                                                               : -1;
}

void Game::revealActiveTrack() {
  int n = static_cast<int>(proj.Tracks.size());
  // The view follows the active track only when that track has changed. Remembering the last one
  // followed lets the user scroll away from it without being pulled back on the next tick.
  if (proj.Active != revealedActive) {
    revealedActive = proj.Active;
    int a = static_cast<int>(proj.Active);
    if (a < trackScroll) trackScroll = a;
    // Scrolls just far enough to put the active track in the last lane: with two lanes, track 4
    // gives a scroll of 3 and shows tracks 3 and 4.
    if (a >= trackScroll + kTrackLanes) trackScroll = a - kTrackLanes + 1;
  }
  // The max keeps the upper bound from going below zero when there are fewer tracks than lanes,
  // since clamp needs its bounds in order.
  trackScroll = std::clamp(trackScroll, 0, std::max(0, n - kTrackLanes));
}

void Game::drawTrackBar(Canvas& screen) const {
  fillRect(screen, {0, 52, 1180, 84}, colPanel);
  drawLine(screen, 0, 136, 1180, 136, 1, colLine);

  std::string singerDir = currentSingerDir();
  platform::ImagePtr avatar =
      singerDir.empty() ? nullptr : LoadImageCached(DetectBankArt(singerDir).Avatar);
  if (avatar && avatar->width > 0 && avatar->height > 0) {
    // The smaller ratio fits the whole picture in the box: a 140 by 70 image is scaled by 0.5 to
    // 70 by 35 and centred with 17.5 above it.
    double s = std::min(70.0 / avatar->width, 70.0 / avatar->height);
    double w = avatar->width * s, h = avatar->height * s;
    screen.DrawImage(avatar, static_cast<float>(5 + (70 - w) / 2),
                     static_cast<float>(58 + (70 - h) / 2), static_cast<float>(s),
                     static_cast<float>(s), {});
  } else {
    strokeRect(screen, kAvatarBox, 1, colLine);
  }
  if (inside(lastMouse.x, lastMouse.y, kAvatarBox) || singerPicker) {
    strokeRect(screen, {3, 56, 74, 74}, 2, colAccent);
  }
  drawLine(screen, 81, 58, 81, 130, 1, colLine);

  // The end is taken over all tracks so that the previews share one time scale. The working notes
  // in proj.Notes are counted separately, as the active lane is drawn from them.
  double songEnd = 0;
  for (const Note& n : proj.Notes) songEnd = std::max(songEnd, n.End());
  for (const Track& t : proj.Tracks) {
    for (const Note& n : t.Notes) songEnd = std::max(songEnd, n.End());
  }
  // A project without notes gets a length of 8 beats, which keeps the divisions below valid.
  if (songEnd <= 0) songEnd = 8;

  const int tracks = static_cast<int>(proj.Tracks.size());
  for (int slot = 0; slot < kTrackLanes; ++slot) {
    int i = laneTrack(slot);
    if (i < 0) {
      txt(screen, "空轨道 — 点 ＋ 新建", kEmptyLaneHint, 340, 58 + 38.0 * slot + 11, 9);
      continue;
    }
    const Track& t = proj.Tracks[static_cast<size_t>(i)];
    Rect lane = trackLaneRect(slot);
    bool active = i == proj.Active;
    fillRect(screen, lane,
             active                                   ? kActiveLane
             : inside(lastMouse.x, lastMouse.y, lane) ? kHoveredLane
                                                      : colPanel);
    if (active) fillRect(screen, {lane.x, lane.y, 3, lane.h}, colAccent);
    bool heard = TrackAudible(proj.Tracks, static_cast<size_t>(i));
    txt(screen, (active ? "● " : "○ ") + ellipsize(t.Name, 5, 4), heard ? colText : colDim, 95,
        lane.y + 3, 11);
    drawTrackMixer(screen, slot, t);
    Rect preview = trackLanePreviewRect(slot);
    const std::vector<Note>& notes = active ? proj.Notes : t.Notes;
    for (const Note& n : notes) {
      double x = preview.x + n.Beat / songEnd * preview.w;
      // Pitch 62 sits at lane.y + 14, and 8 semitones up or down move it by 10. Pitches further
      // out are held at those edges, so the 6-high bar stays inside the lane.
      double y = lane.y + 14 - 10 * std::clamp((static_cast<double>(n.Pitch) - 62) / 8, -1.0, 1.0);
      // The unit taken off leaves a gap between adjoining notes, and the minimum of 2 keeps even
      // the shortest one visible at width 1.
      double w = std::max(2.0, n.Length / songEnd * preview.w) - 1;
      fillRect(screen, {x, y, w, 6}, !heard ? colLine : active ? colNote : colNoteSel);
    }
    drawLine(screen, preview.x, lane.y + 3, preview.x, lane.y + 31, 1, colLine2);
    // The separator is drawn only when a lane with a track follows below.
    if (i + 1 < tracks && slot + 1 < kTrackLanes) {
      drawLine(screen, 86, lane.y + 36, lane.x + lane.w, lane.y + 36, 1, colLine2);
    }
  }

  Rect add = addTrackLaneRect();
  fillRect(screen, add, colSubtle);
  strokeRect(screen, add, 1, colLine);
  Color plus = inside(lastMouse.x, lastMouse.y, add) ? colAccent : colDim;
  double cx = add.x + add.w / 2, cy = add.y + add.h / 2;
  fillRect(screen, {cx - 7, cy - 1, 14, 2}, plus);
  fillRect(screen, {cx - 1, cy - 7, 2, 14}, plus);

  // Scroll arrows, live only when there is somewhere to go.
  bool canUp = trackScroll > 0, canDown = trackScroll + kTrackLanes < tracks;
  for (bool up : {true, false}) {
    Rect r = up ? trackScrollUpRect() : trackScrollDownRect();
    bool live = up ? canUp : canDown;
    fillRect(screen, r, colSubtle);
    strokeRect(screen, r, 1, colLine);
    Color c = !live ? colLine : inside(lastMouse.x, lastMouse.y, r) ? colAccent : colDim;
    // The sign flips the chevron: for the up arrow the tip is at ay - 2.5 and the ends are at ay +
    // 2.5, as y grows downwards.
    double ax = r.x + r.w / 2, ay = r.y + r.h / 2, d = up ? -1 : 1;
    drawLine(screen, ax - 5, ay - 2.5 * d, ax, ay + 2.5 * d, 1.5, c);
    drawLine(screen, ax, ay + 2.5 * d, ax + 5, ay - 2.5 * d, 1.5, c);
  }
  // Both ends are capped by the count, so three tracks scrolled by one read 2–3 / 3 and an empty
  // project reads 0–0 / 0.
  int first = std::min(trackScroll + 1, tracks), last = std::min(trackScroll + kTrackLanes, tracks);
  txt(screen, fmt::format("音轨 {}–{} / {}", first, last, tracks), colDim, 1046, 96, 9);

  std::string singer = currentSingerName();
  if (singer.empty()) singer = "（默认歌姬）";
  txt(screen, "歌姬: " + ellipsize(singer, 10, 9), colDim, 1046, 114, 9);
}

void Game::handleTrackBar(int mx, int my) {
  if (inside(mx, my, addTrackLaneRect())) {
    std::string name = fmt::format("音轨 {}", proj.Tracks.size() + 1);
    proj.AddTrack(name, "");
    // The selection refers to notes of the track being left, so it must not carry over to the new
    // one. Switching lanes below does the same.
    selected = -1;
    selSet.clear();
    lastPrint = 0;
    setNotice("已新建 " + name);
    return;
  }
  if (handleTrackScroll(mx, my)) return;
  for (int slot = 0; slot < kTrackLanes; ++slot) {
    int i = laneTrack(slot);
    Rect lane = trackLaneRect(slot);
    if (i < 0 || !inside(mx, my, lane)) continue;
    // The mixer strip gets the click first; when it takes it, the active track stays as it is.
    if (handleTrackMixer(mx, my, slot, i)) return;
    proj.SwitchTrack(i);
    selected = -1;
    selSet.clear();
    lastPrint = 0;
    return;
  }
  if (inside(mx, my, kAvatarBox)) singerPicker = !singerPicker;
}

bool Game::handleTrackScroll(int mx, int my) {
  int step = inside(mx, my, trackScrollUpRect())     ? -1
             : inside(mx, my, trackScrollDownRect()) ? 1
                                                     : 0;
  if (step == 0) return false;
  // The step may go past either end, because revealActiveTrack() clamps it back. The click still
  // counts as handled when there was nowhere to scroll.
  trackScroll += step;
  revealActiveTrack();
  return true;
}

// The scroll is settled first, so that a change in the tracks or the active one since the last
// call is taken in before the pointer is read.
void Game::trackBarPointer(int mx, int my) {
  revealActiveTrack();
  if (mixDrag != 0) {
    // A drag goes on for as long as the button is held, wherever the pointer is, and only its x
    // matters. Letting go ends it.
    if (in->ButtonHeld(platform::MouseButton::Left)) {
      mixerFromMouse(mx);
    } else {
      mixDrag = 0;
    }
  }
  double w = in->WheelY();
  // The wheel scrolls the lanes only over the bar itself, y 52 to 135.
  if (w != 0 && my >= 52 && my < 136) {
    // A positive wheel value moves towards the first track. Rounding drops movements under half a
    // step, so 0.4 does nothing.
    trackScroll -= static_cast<int>(std::lround(w));
    revealActiveTrack();
  }
}

void Game::drawRenameDialog(Canvas& screen) const {
  fillRect(screen, {434, 326, 320, 96}, Color{0, 0, 0, 40});
  fillRect(screen, {430, 322, 320, 96}, colPanel);
  strokeRect(screen, {430, 322, 320, 96}, 1, colAccent);
  txt(screen, "重命名音轨", colDim, 446, 334, 12);
  fillRect(screen, {446, 360, 288, 32}, colSubtle);
  strokeRect(screen, {446, 360, 288, 32}, 1, colAccent);
  txt(screen, renameBuf, colText, 456, 366, 14);
  // The caret shows for 30 frames and hides for 30. It is placed by measuring the text at size 14,
  // which must stay the size the text is drawn at.
  if ((frames / 30) % 2 == 0) {
    fillRect(screen, {456 + platform::TextWidth(renameBuf, 14) + 1, 366, 2, 20},
             colAccent);
  }
  txt(screen, "回车确认  Esc 取消", colDim, 446, 396, 9);
}

void Game::drawSingerPicker(Canvas& screen) const {
  // At most eight rows are drawn. handleSingerPicker uses the same limit, so every row shown can
  // be clicked and no click lands on one that is not.
  int n = std::min<int>(8, static_cast<int>(banks.size()));
  // Three banks give 34 * 3 + 8 = 110, while the minimum of 40 leaves room for the message when
  // there are none.
  double h = std::max(40, 34 * n + 8);
  fillRect(screen, {8, 141, 338, h}, Color{0, 0, 0, 30});
  fillRect(screen, {5, 138, 338, h}, colPanel);
  strokeRect(screen, {5, 138, 338, h}, 1, colAccent);
  if (n == 0) {
    txt(screen, "没有可用的歌姬", colDim, 19, 152, 12);
    return;
  }
  std::string current;
  if (proj.Active >= 0 && proj.Active < static_cast<int64_t>(proj.Tracks.size())) {
    current = proj.Tracks[static_cast<size_t>(proj.Active)].Singer;
  }
  // A track without a singer of its own is marked with the bank active at the moment, if there is
  // one.
  if (current.empty()) {
    if (std::shared_ptr<Voicebank> bank = ActiveBank()) current = bank->Dir;
  }
  for (int i = 0; i < n; ++i) {
    Rect row = singerPickerRowRect(i);
    if (inside(lastMouse.x, lastMouse.y, row))
      fillRect(screen, {row.x + 2, row.y, 326, 30}, colHover);
    const BankInfo& b = banks[static_cast<size_t>(i)];
    bool isCurrent = !current.empty() && samePath(b.Dir, current);
    txt(screen, (isCurrent ? "● " : "  ") + ellipsize(b.Name, 20, 19), colText, row.x + 14,
        row.y + 8, 12);
  }
}

// A click on a row changes the current track's singer, and a click elsewhere only closes the
// picker. Both return true, so the click counts as used either way.
bool Game::handleSingerPicker(int mx, int my) {
  int n = std::min<int>(8, static_cast<int>(banks.size()));
  for (int i = 0; i < n; ++i) {
    if (!inside(mx, my, singerPickerRowRect(i))) continue;
    // This is a copy because the name is needed again for the notice after the load call, whatever
    // that call does to the list.
    const BankInfo b = banks[static_cast<size_t>(i)];
    Track& track = proj.CurTrack();
    track.Singer = b.Dir;
    // Loading a DiffSinger bank is a background job; a UTAU bank loads here.
    if (b.Kind == "DiffSinger") {
      loadDSBank(b.Dir);
    } else {
      useUtauBank(b.Dir);
    }
    singerPicker = false;
    // The new singer is a change to the project, so the time of the change is noted here as well.
    dirtyAt = now();
    setNotice("音轨「" + track.Name + "」已改用 " + b.Name);
    return true;
  }
  singerPicker = false;
  return true;
}

}  // namespace tv::editor
