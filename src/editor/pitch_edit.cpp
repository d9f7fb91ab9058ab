// The pitch-curve (PIT) tools: freehand drawing, generated lines, S curves and sine
// wobbles, smoothing and single points on a note's bend, plus the drawing of the bends and
// of the predicted pitch line the renderer will sing.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/controls.h"
#include "editor/game.h"
#include "render/params.h"

namespace tv::editor {

using platform::Canvas;
using platform::MouseButton;
using platform::PointF;

namespace {
constexpr Color kPitColor{255, 90, 200, 255};
constexpr Color kPredictedColor{255, 232, 150, 235};
// The divisor 32.0 in genPitchCurve must stay one below this count, so that the last point lands
// exactly on the curve's end.
constexpr int kCurvePoints = 33;
}  // namespace

// Turns a mouse position into seconds from the start of pitNote and semitones from its pitch. At
// 120 beats per minute, half a beat into the note is 0.25 s. An invalid pitNote or a zero-length
// note gives {0, 0}.
std::pair<double, double> Game::pitAt(int mx, int my) const {
  if (!isNote(pitNote)) return {0, 0};
  const Note& n = proj.Notes[static_cast<size_t>(pitNote)];
  double spb = proj.SecondsPerBeat();
  double d = n.Length * spb;
  if (d <= 0) return {0, 0};
  double t = std::clamp((xToBeat(mx) - n.Beat) * spb, 0.0, d);
  // The row is held to 36–96 before the offset is held to an octave, so a note at pitch 90 can be
  // bent up by 6 at most.
  int64_t off = std::clamp<int64_t>(clampInt(yToPitch(my), 36, 96) - n.Pitch, -12, 12);
  return {t, static_cast<double>(off)};
}

void Game::addPitPoint(int mx, int my) {
  if (!isNote(pitNote)) return;
  Note& n = proj.Notes[static_cast<size_t>(pitNote)];
  // For such a note pitAt answers {0, 0}, which would otherwise be stored as a real point.
  if (n.Length * proj.SecondsPerBeat() <= 0) return;
  auto [t, off] = pitAt(mx, my);
  // A point less than 8 ms from the last one only changes that one's offset, so a slow drag does
  // not pile up points.
  if (!n.Pit.empty() && std::abs(n.Pit.back().T - t) < 0.008) {
    n.Pit.back().Off = off;
  } else {
    n.Pit.push_back({t, off});
  }
  dirtyAt = now();
}

// Replaces the whole bend with a curve between two ends given in either time order. Ends under 10
// ms apart leave the old bend alone. Setting dirtyAt is left to pitInput.
void Game::genPitchCurve(int index, int kind, double t0, double o0, double t1, double o1) {
  if (!isNote(index) || std::abs(t1 - t0) < 0.01) return;
  double ta = t0, oa = o0, tb = t1, ob = o1;
  if (tb < ta) std::swap(ta, tb), std::swap(oa, ob);
  double c = ob - oa;
  std::vector<PitPoint> curve;
  curve.reserve(kCurvePoints);
  for (int i = 0; i < kCurvePoints; ++i) {
    double b = i / 32.0;
    double off = 0;
    switch (kind) {
      case 2: off = oa + c * b; break;
      // Eases in and out: for a rise of 2, b = 0.25 gives 2 × 0.0625 × 2.5 = 0.3125.
      case 3: off = oa + c * b * b * (3 - 2 * b); break;
      // Three full sine periods ride on the straight line; the sine is zero at both ends, so the
      // curve still meets oa and ob.
      case 4: off = oa + c * b + 0.35 * std::sin(6 * std::numbers::pi * b); break;
      default: break;
    }
    curve.push_back({ta + b * (tb - ta), off});
  }
  proj.Notes[static_cast<size_t>(index)].Pit = std::move(curve);
  setNotice("已生成曲线");
}

void Game::smoothPitch(int index) {
  if (!isNote(index)) return;
  std::vector<PitPoint>& pit = proj.Notes[static_cast<size_t>(index)].Pit;
  if (pit.size() < 3) {
    setNotice("曲线太短，无法平滑");
    return;
  }
  // Reads come from pit and writes go to the copy, so no point is averaged with an already
  // smoothed neighbour. Offsets 0, 4, 0 become 0, 2, 0; the end points keep their values.
  std::vector<PitPoint> smoothed = pit;
  for (size_t i = 1; i + 1 < pit.size(); ++i) {
    smoothed[i].Off = (pit[i - 1].Off + 2 * pit[i].Off + pit[i + 1].Off) / 4;
  }
  pit = std::move(smoothed);
  dirtyAt = now();
  setNotice("已平滑");
}

void Game::pitInput(int mx, int my) {
  bool clicksOn = frames > kStartGuardTicks;
  bool inside = inRoll(mx, my);
  if (clicksOn && inside && in->ButtonPressed(MouseButton::Right)) {
    int hit = hitNote(mx, my).first;
    if (hit >= 0) {
      proj.Notes[static_cast<size_t>(hit)].Pit.clear();
      dirtyAt = now();
      setNotice("已清除该音符的 PIT 曲线");
      return;
    }
  }
  if (clicksOn && inside && in->ButtonPressed(MouseButton::Left)) {
    int hit = hitNote(mx, my).first;
    if (hit >= 0) {
      // Comes before any change to the bend, and once per press: the drag and the release add no
      // entries.
      pushHistory();
      if (pitTool == 4) {
        smoothPitch(hit);
        return;
      }
      pitDrawing = true;
      pitNote = selected = hit;
      selSet = {hit};
      // pitAt reads pitNote, so pitNote has to be set before this call.
      std::tie(pitStartT, pitStartO) = pitAt(mx, my);
      // Tools 0 and 5 replace the bend at once. Tools 1 to 3 keep the old one until the release,
      // so a click without movement does not lose it.
      if (pitTool == 0 || pitTool == 5) {
        proj.Notes[static_cast<size_t>(hit)].Pit.clear();
        addPitPoint(mx, my);
      }
      return;
    }
  }
  // Not limited to the roll: once a stroke has begun, pitAt holds outside positions to the note's
  // time and range.
  if (pitDrawing && in->ButtonHeld(MouseButton::Left) && pitTool == 0) addPitPoint(mx, my);
  if (pitDrawing && in->ButtonReleased(MouseButton::Left)) {
    pitDrawing = false;
    if (pitTool >= 1 && pitTool <= 3) {
      auto [t1, o1] = pitAt(mx, my);
      genPitchCurve(pitNote, pitTool + 1, pitStartT, pitStartO, t1, o1);
    }
    dirtyAt = now();
  }
}

void Game::drawPitCurves(Canvas& screen) const {
  double spb = proj.SecondsPerBeat();
  constexpr float kDot = 2.5f;
  // A dot is drawn only where it lies wholly in the note area.
  const Rect dots{kNoteArea.x + kDot, kNoteArea.y + kDot, kNoteArea.w - 2 * kDot,
                  kNoteArea.h - 2 * kDot};
  std::vector<PointF> pts;
  for (const Note& n : proj.Notes) {
    if (n.Pit.size() < 2) continue;
    pts.clear();
    for (const PitPoint& p : n.Pit) {
      double x = beatToX(n.Beat + p.T / spb);
      // One semitone is one 18-pixel row, upwards: with scrollPitch 24, pitch 60 and offset 1 give
      // (96 − 24 − 61) × 18 + 162 = 360.
      double y = (96 - scrollPitch - (static_cast<double>(n.Pitch) + p.Off)) * 18 + 162;
      pts.push_back({static_cast<float>(x), static_cast<float>(y)});
    }
    for (size_t i = 1; i < pts.size(); ++i) {
      PointF a = pts[i - 1], b = pts[i];
      if (clipSegment(a, b, kNoteArea)) screen.Line(a.x, a.y, b.x, b.y, 2, kPitColor);
    }
    for (const PointF& p : pts) {
      if (inside(p.x, p.y, dots)) screen.Disc(p.x, p.y, kDot, kPitColor);
    }
  }
}

void Game::drawPitchCurve(Canvas& screen) const {
  double spb = proj.SecondsPerBeat();
  // Has to run before the offsets calls below, so that none of them returns samples made with old
  // voice parameters.
  predictedMemo.beginFrame(curParams().Snapshot(), AppSettings().UseAIAssist);
  std::vector<PointF> run;
  auto flush = [&] {
    if (run.size() >= 2) screen.Polyline(run, 1.2f, kPredictedColor, true);
    run.clear();
  };
  for (size_t i = 0; i < proj.Notes.size(); ++i) {
    const Note& n = proj.Notes[i];
    double d = n.Length * spb;
    if (d <= 0) continue;
    // The line runs from the note's start to its end: nothing to draw for a note out of view.
    if (beatToX(n.End()) < kNoteArea.x || beatToX(n.Beat) > kNoteArea.x + kNoteArea.w) continue;
    const auto& offsets = predictedMemo.offsets(proj.Notes, i, spb);
    double rowMid = pitchToY(static_cast<double>(n.Pitch)) + 9;
    auto sample = [&](int k) {
      double t = k * d / (kPredictedSamples - 1);
      double y = rowMid - 18 * offsets[static_cast<size_t>(k)];
      return PointF{static_cast<float>(beatToX(n.Beat + t / spb)), static_cast<float>(y)};
    };
    // Each piece cut to the note area (most lie wholly inside and need no cutting); a piece
    // that does not go on from the last one starts a new run.
    PointF prev = sample(0);
    bool prevIn = inside(prev.x, prev.y, kNoteArea);
    for (int k = 1; k < kPredictedSamples; ++k) {
      PointF a = prev, b = sample(k);
      bool bIn = inside(b.x, b.y, kNoteArea);
      prev = b;
      bool wasIn = prevIn;
      prevIn = bIn;
      if (!(wasIn && bIn) && !clipSegment(a, b, kNoteArea)) {
        flush();
        continue;
      }
      // An uncut piece starts at an exact copy of the run's last point, so plain float equality is
      // enough. A start moved by clipping differs and opens a new run.
      if (run.empty() || run.back().x != a.x || run.back().y != a.y) {
        flush();
        run.push_back(a);
      }
      run.push_back(b);
    }
    flush();
  }
}

}  // namespace tv::editor
