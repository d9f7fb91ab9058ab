// Drawing of the piano roll: ruler, keyboard, grid, notes, comparison overlay, rubber band,
// then the layers over it (pitch curves, scroll bar, predicted pitch, lyric box) and the
// play head. Reads the Game only.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "editor/game.h"
#include "editor/palette.h"

namespace tv::editor {

namespace {

constexpr Color kKeyboardBg{226, 230, 236, 255};
constexpr Color kWhiteKey{252, 252, 253, 255};
constexpr Color kBlackKey{232, 92, 148, 255};
constexpr Color kBlackKeyEdge{250, 170, 200, 255};
constexpr Color kWhiteKeyLine{206, 211, 219, 255};
constexpr Color kKeyLabel{130, 134, 142, 255};
constexpr Color kBarLine{196, 202, 210, 255};
// Alpha 46 of 255, about 18 %, lets the notes of the edited track show through the overlay.
constexpr Color kCompareFill{255, 152, 60, 46};
constexpr Color kCompareLine{232, 120, 20, 210};
// Outline of a note whose pitch a transcription could not make out clearly.
constexpr Color kUnsureLine{214, 140, 40, 200};
constexpr Color kBandFill{20, 20, 24, 20};
constexpr Color kScrollTrack{240, 241, 243, 255};
constexpr Color kScrollThumb{196, 200, 208, 255};
constexpr Color kScrollThumbHot{120, 126, 136, 255};

using platform::Canvas;

void fill(Canvas& c, double x, double y, double w, double h, Color col) {
  c.FillRect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
             static_cast<float>(h), col);
}
void stroke(Canvas& c, double x, double y, double w, double h, double width, Color col) {
  c.StrokeRect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
               static_cast<float>(h), static_cast<float>(width), col);
}
void line(Canvas& c, double x0, double y0, double x1, double y1, Color col) {
  c.Line(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
         static_cast<float>(y1), 1, col);
}

// A whole beat within 0.001, and which one.
bool wholeBeat(double b, long& whole) {
  // Callers step in quarter beats, so the tolerance only has to absorb rounding: 3.0004 counts as
  // beat 3, while 3.25 does not count as whole.
  whole = std::lround(b);
  return std::abs(b - static_cast<double>(whole)) < 0.001;
}

// A note's bar clipped to the note area; false when nothing of it is visible.
bool clippedNoteRect(const Game& g, const Note& n, Rect& out) {
  // A beat is 68 px wide; the pixel taken off leaves a gap between notes that follow each other
  // directly. A quarter beat gives 16 px, and the 4 px floor keeps even shorter notes visible.
  double x0 = g.beatToX(n.Beat), w = std::max(4.0, n.Length * 68 - 1);
  double y0 = g.pitchToY(static_cast<double>(n.Pitch)), h = 16;
  if (x0 + w < 250 || x0 > 1180 || y0 + h < 162 || y0 > 694) return false;
  double cx0 = std::max(x0, 250.0), cx1 = std::min(x0 + w, 1180.0);
  double cy0 = std::max(y0, 162.0), cy1 = std::min(y0 + h, 694.0);
  // A note that merely touches an edge passes the test above but has no width or height left once
  // clipped.
  if (cx1 <= cx0 || cy1 <= cy0) return false;
  out = {cx0, cy0, cx1 - cx0, cy1 - cy0};
  return true;
}

}  // namespace

void Game::drawRuler(Canvas& screen) const {
  fill(screen, 204, 136, 976, 26, colPanel);
  line(screen, 204, 162, 1180, 162, colLine);
  // Starting on the whole beat at or before the left edge keeps the quarter steps on the beat grid
  // at any scroll position. The 40 beats span 2720 px, far more than the 930 px shown, so the
  // break at 1180 ends the loop.
  double first = std::floor(scrollBeat);
  for (double b = first; b < first + 40; b += 0.25) {
    double x = beatToX(b);
    if (x < 250) continue;
    if (x > 1180) break;
    long whole = 0;
    if (!wholeBeat(b, whole)) continue;
    // Bars are four beats long and numbered from 1: beat 8 gets the long tick and the label 3,
    // beat 9 just a short tick.
    if (whole % 4 == 0) {
      line(screen, x, 144, x, 162, colLine);
      txt(screen, fmt::format("{}", whole / 4 + 1), colDim, x + 4, 140, 11);
    } else {
      line(screen, x, 152, x, 162, colLine2);
    }
  }
  fill(screen, 204, 136, 46, 26, colPanel);
  line(screen, 250, 136, 250, 162, colLine);
  txt(screen, "1/1", colDim, 218, 141, 11);
}

void Game::drawVScroll(Canvas& screen) const {
  fill(screen, 1166, 162, 6, 532, kScrollTrack);
  const float h = 532.0f * 532.0f / 1080.0f;  // the visible share of the 1080-px pitch range
  // scrollPitch counts semitones, so times 18 it is pixels, and 548 is the 1080 px range less the
  // 532 px in view. The thumb is about 262 px high; at f = 1 it starts near y 432 and ends at 694,
  // the bottom of the track.
  double f = std::clamp(18 * scrollPitch / 548, 0.0, 1.0);
  fill(screen, 1166, 162 + f * (532 - h), 6, h,
       vscrollHot || vscrollDrag ? kScrollThumbHot : kScrollThumb);
}

void Game::drawRoll(Canvas& screen) const {
  drawInspector(screen);
  drawRuler(screen);

  fill(screen, 204, 136, 46, 558, kKeyboardBg);
  for (int p = 36; p <= 96; ++p) {
    double y = pitchToY(p);
    // A row is left out when it lies wholly above or below the note area; one that is partly in
    // view is still drawn.
    if (y + 18 < 162 || y > 694) continue;
    bool isC = p % 12 == 0;
    line(screen, 250, y + 18, 1180, y + 18, isC ? colLine : colLine2);
    if (isBlackKey(p)) {
      fill(screen, 223.32, y, 26.68, 17, kBlackKey);
      line(screen, 223.32, y + 1, 223.32, y + 16, kBlackKeyEdge);
    } else {
      fill(screen, 204, y, 46, 17, kWhiteKey);
      line(screen, 205, y + 17, 250, y + 17, kWhiteKeyLine);
    }
    if (isC) txt(screen, noteName(p), kKeyLabel, 209, y + 2, 9);
  }

  // The loop has no count of its own: x grows by 17 px a step until it passes the right edge.
  for (double b = std::floor(scrollBeat);; b += 0.25) {
    double x = beatToX(b);
    if (x > 1180) break;
    if (x < 250) continue;
    long whole = 0;
    // Three strengths of line: beat 4 starts a bar, beat 5 is an ordinary beat, and 5.25 is a
    // subdivision.
    Color c = !wholeBeat(b, whole) ? colLine2 : whole % 4 == 0 ? kBarLine : colLine;
    fill(screen, x, 162, 1, 532, c);
  }

  for (int i = 0; i < static_cast<int>(proj.Notes.size()); ++i) {
    const Note& n = proj.Notes[static_cast<size_t>(i)];
    Rect r;
    if (!clippedNoteRect(*this, n, r)) continue;
    // selSet and selected hold indexes into proj.Notes, which is why this loop counts instead of
    // iterating over the notes.
    bool sel = selSet.contains(i);
    fill(screen, r.x, r.y, r.w, r.h, sel ? colNoteSel : colNote);
    if (sel) {
      // The white outline singles out the primary note among the selected ones. Selection also
      // hides the unsure outline, since both would lie on the same edge.
      stroke(screen, r.x, r.y, r.w, r.h, 2, i == selected ? colWhite : colCurve);
    } else if (n.Unsure) {
      stroke(screen, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, 1, kUnsureLine);
    }
    // The width tested is the clipped one, so a quarter-beat note (16 px) shows no lyric, nor does
    // a longer note with just a sliver left in view.
    if (!n.Lyric.empty() && r.w > 18) txt(screen, n.Lyric, colText, r.x + 4, r.y + 1, 12);
  }

  // compareTrack may be negative or past the end of the track list, so it is checked before use;
  // the active track is not laid over itself.
  if (compareTrack >= 0 && compareTrack < static_cast<int>(proj.Tracks.size()) &&
      compareTrack != proj.Active) {
    for (const Note& n : proj.Tracks[static_cast<size_t>(compareTrack)].Notes) {
      Rect r;
      if (!clippedNoteRect(*this, n, r)) continue;
      fill(screen, r.x, r.y, r.w, r.h, kCompareFill);
      stroke(screen, r.x, r.y, r.w, r.h, 1, kCompareLine);
    }
  }

  if (boxActive && boxMoved) {
    // Cut to the note area when the cursor leaves it.
    const Rect& a = kNoteArea;
    // The drag may run in any direction from boxStart, so the corners are ordered first and then
    // clamped.
    double x0 = std::clamp<double>(std::min(boxStart.x, lastMouse.x), a.x, a.x + a.w);
    double x1 = std::clamp<double>(std::max(boxStart.x, lastMouse.x), a.x, a.x + a.w);
    double y0 = std::clamp<double>(std::min(boxStart.y, lastMouse.y), a.y, a.y + a.h);
    double y1 = std::clamp<double>(std::max(boxStart.y, lastMouse.y), a.y, a.y + a.h);
    fill(screen, x0, y0, x1 - x0, y1 - y0, kBandFill);
    stroke(screen, x0, y0, x1 - x0, y1 - y0, 1, colAccent);
  }

  drawPitCurves(screen);
  drawVScroll(screen);
  drawPortrait(screen);
  // settings may be null, so it is tested before its flag is read.
  if (showPitch && settings && settings->UseAIAssist) drawPitchCurve(screen);
  if (editingLyric) drawLyricEditor(screen);
  if (trackMenu) drawTrackMenu(screen);
  if (singerPicker) drawSingerPicker(screen);

  if (playing) {
    // The position comes from the clock, counted from beat 0 at playStart. With 0.5 s per beat, 3
    // s in is beat 6, at x 658 when unscrolled.
    double el = std::chrono::duration<double>(now() - playStart).count();
    double x = beatToX(el / proj.SecondsPerBeat());
    if (x >= 250 && x <= 1180) {
      fill(screen, x, 162, 2, 532, colPlay);
      // The cap spans x - 4 to x + 6, centred on the 2 px line.
      fill(screen, x - 4, 162, 10, 3, colPlay);
    }
  }
}

}  // namespace tv::editor
