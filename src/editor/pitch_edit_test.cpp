#include <gtest/gtest.h>
#include <cmath>

#include "editor/test_driver.h"

namespace tv::editor::test {
namespace {

using platform::DrawKind;
using platform::DrawOp;

constexpr Color kPit{255, 90, 200, 255};

class PitTools : public ::testing::Test {
 protected:
  void SetUp() override {
    d.game().toolMode = 2;
  }
  std::vector<PitPoint>& pit() { return d.notes()[0].Pit; }
  // Note 0 starts at x 250 (beat 0) and lasts half a second; its row is pitch 60.
  static double tAt(int x) { return (x - 250) / 68.0 * 0.5; }
  int rowY(int pitch) { return static_cast<int>(d.game().pitchToY(pitch) + 8); }
  EditorDriver d;
};

TEST_F(PitTools, FreehandFollowsRowsWithinAnOctaveAndMergesClosePoints) {
  d.game().pitTool = 0;
  pit() = {{0.3, 5}};  // replaced by the stroke
  d.press(260, rowY(60));
  EXPECT_TRUE(d.game().pitDrawing);
  EXPECT_EQ(d.game().selected, 0);
  EXPECT_EQ(d.game().selSet, (std::set<int>{0}));
  d.moveTo(270, rowY(61));
  d.moveTo(271, rowY(61));  // 7 ms later in note time: replaces the last point
  d.moveTo(290, 100);       // far above: held to +12
  d.release(290, 100);
  ASSERT_EQ(pit().size(), 3u);
  EXPECT_DOUBLE_EQ(pit()[0].T, tAt(260));
  EXPECT_EQ(pit()[0].Off, 0);
  EXPECT_DOUBLE_EQ(pit()[1].T, tAt(270));  // the merged point keeps its time
  EXPECT_EQ(pit()[1].Off, 1);
  EXPECT_EQ(pit()[2].Off, 12);
  EXPECT_FALSE(d.game().pitDrawing);
  // Time is held inside the note, and the offset to an octave below.
  d.press(300, rowY(60));
  d.moveTo(400, 700);
  d.release(400, 700);
  ASSERT_EQ(pit().size(), 2u);
  EXPECT_DOUBLE_EQ(pit()[0].T, tAt(300));
  EXPECT_DOUBLE_EQ(pit()[1].T, 0.5);
  EXPECT_EQ(pit()[1].Off, -12);
}

TEST_F(PitTools, GeneratedCurvesDoNotDependOnDrawingDirection) {
  // Both ends on the note's own row (a press must land on the note): the sine wobble shows
  // whether the ends were put in time order.
  for (int tool : {1, 2, 3}) {
    d.game().pitTool = tool;
    d.press(260, rowY(60));
    d.release(310, rowY(60));
    std::vector<PitPoint> forward = pit();
    d.advance(std::chrono::seconds(1));
    d.press(310, rowY(60));
    d.release(260, rowY(60));
    ASSERT_EQ(pit().size(), 33u) << "tool " << tool;
    for (size_t i = 0; i < 33; ++i) {
      EXPECT_DOUBLE_EQ(pit()[i].T, forward[i].T);
      EXPECT_DOUBLE_EQ(pit()[i].Off, forward[i].Off);
    }
    EXPECT_DOUBLE_EQ(pit().front().T, tAt(260));
    EXPECT_DOUBLE_EQ(pit().back().T, tAt(310));
    EXPECT_EQ(d.game().notice, "已生成曲线");
    d.advance(std::chrono::seconds(1));
  }
  EXPECT_NEAR(pit()[4].Off, 0.35 * std::sin(0.75 * M_PI), 1e-12);  // the sine, at b = 1/8
}

TEST_F(PitTools, GeneratedCurveShapes) {
  struct Case {
    int tool;
    double quarter, middle, end;  // offsets at b = ¼, ½ and 1 for a rise of 2
  } cases[] = {
      {1, 0.5, 1, 2},
      {2, 2 * 0.0625 * 2.5, 1, 2},
      {3, 0.5 + 0.35 * std::sin(1.5 * M_PI), 1 + 0.35 * std::sin(3 * M_PI),
       2 + 0.35 * std::sin(6 * M_PI)},
  };
  for (const Case& c : cases) {
    d.game().pitTool = c.tool;
    d.press(260, rowY(60));
    d.release(310, rowY(62));
    ASSERT_EQ(pit().size(), 33u);
    EXPECT_DOUBLE_EQ(pit()[8].Off, c.quarter) << "tool " << c.tool;
    EXPECT_DOUBLE_EQ(pit()[16].Off, c.middle);
    EXPECT_DOUBLE_EQ(pit()[32].Off, c.end);
    EXPECT_DOUBLE_EQ(pit()[0].Off, 0);
    d.advance(std::chrono::seconds(1));
  }
}

TEST_F(PitTools, PressAndReleaseOnTheSameSpotLeaveTheCurve) {
  pit() = {{0.1, 1}, {0.2, 2}};
  for (int tool : {1, 2, 3}) {
    d.game().pitTool = tool;
    d.press(280, rowY(60));
    d.release(280, rowY(60));
    EXPECT_EQ(pit().size(), 2u);
  }
}

TEST_F(PitTools, SmoothingAndItsLimits) {
  d.game().pitTool = 4;
  pit() = {{0, 0}, {0.1, 4}, {0.2, 0}};
  d.click(280, rowY(60));
  ASSERT_EQ(pit().size(), 3u);
  EXPECT_EQ(pit()[0].Off, 0);
  EXPECT_EQ(pit()[1].Off, 2);
  EXPECT_EQ(pit()[2].Off, 0);
  EXPECT_EQ(d.game().notice, "已平滑");
  pit() = {{0, 0}, {0.1, 4}};
  d.advance(std::chrono::seconds(1));
  d.click(280, rowY(60));
  EXPECT_EQ(pit()[1].Off, 4);
  EXPECT_EQ(d.game().notice, "曲线太短，无法平滑");
}

TEST_F(PitTools, PointToolLeavesOneUndrawnPoint) {
  d.game().pitTool = 5;
  pit() = {{0, 0}, {0.1, 4}, {0.2, 0}};
  d.click(280, rowY(60));
  ASSERT_EQ(pit().size(), 1u);
  EXPECT_DOUBLE_EQ(pit()[0].T, tAt(280));
  EXPECT_EQ(pit()[0].Off, 0);
  platform::RecordingCanvas c = d.draw();
  EXPECT_EQ(c.Find(DrawKind::Disc, [](const DrawOp& op) { return op.color == kPit; }), -1);
}

TEST_F(PitTools, RightPressClearsWithoutHistoryAndEmptySpaceDoesNothing) {
  pit() = {{0, 0}, {0.1, 4}};
  auto depth = d.game().history.Depth();
  d.click(280, rowY(60), MouseButton::Right);
  EXPECT_TRUE(pit().empty());
  EXPECT_EQ(d.game().notice, "已清除该音符的 PIT 曲线");
  EXPECT_EQ(d.game().history.Depth(), depth);
  d.game().pitTool = 0;
  d.click(900, 600);
  EXPECT_FALSE(d.game().pitDrawing);
  EXPECT_EQ(d.game().history.Depth(), depth);
}

TEST_F(PitTools, CurvesAreClippedToTheNoteArea) {
  // Pitch 75's row starts at y 131.4: offsets 0, −1, −2 put the points at 131.4 and 149.4
  // (over the ruler and the track bar) and 167.4. Only the part below the ruler is drawn.
  d.notes() = {EditorDriver::note(75, 0, 1, "a")};
  pit() = {{0, 0}, {0.1, -1}, {0.2, -2}};
  auto curve = [&] {
    platform::RecordingCanvas c = d.draw();
    std::vector<DrawOp> out;
    for (const DrawOp& op : c.ops()) {
      if (op.color == kPit) out.push_back(op);
    }
    return out;
  };
  std::vector<DrawOp> ops = curve();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].kind, DrawKind::Line);
  EXPECT_FLOAT_EQ(ops[0].y, 162);
  EXPECT_FLOAT_EQ(ops[0].y2, 167.4f);
  EXPECT_EQ(ops[0].width, 2);
  EXPECT_EQ(ops[1].kind, DrawKind::Disc);
  EXPECT_FLOAT_EQ(ops[1].y, 167.4f);

  // Scrolled so the curve starts left of the keyboard's edge: the line begins at x 250 and
  // no dot is drawn over the keyboard or the inspector.
  pit() = {{0, -3}, {0.5, -4}, {1.0, -3}};
  d.game().scrollBeat = 1;  // beat 1 (0.5 s) at x 250
  ops = curve();
  ASSERT_FALSE(ops.empty());
  for (const DrawOp& op : ops) {
    EXPECT_GE(op.x, 250);
    if (op.kind == DrawKind::Line) {
      EXPECT_GE(op.x2, 250);
    }
  }
  EXPECT_FLOAT_EQ(ops[0].x, 250);
}

TEST(PredictedPitch, DrawnOnlyWithTheSettingAndTheToggle) {
  EditorDriver d;
  constexpr Color kPredicted{255, 232, 150, 235};
  auto lines = [&] {
    platform::RecordingCanvas c = d.draw();
    int n = 0;
    for (const DrawOp& op : c.ops()) {
      if (op.kind != DrawKind::Polyline || op.color != kPredicted) continue;
      ++n;
      for (const platform::PointF& p : op.points) {
        EXPECT_GE(p.x, 250);
        EXPECT_LE(p.x, 1180);
        EXPECT_GE(p.y, 162);
        EXPECT_LE(p.y, 694);
      }
    }
    return n;
  };
  EXPECT_EQ(lines(), 5);  // one run per demo note
  // Scrolled sideways and down, the line still stays inside the note area.
  d.game().scrollBeat = 1.5;
  d.game().scrollPitch = 5;
  EXPECT_GT(lines(), 0);
  d.game().scrollBeat = 0;
  d.game().scrollPitch = kInitialScrollPitch;
  d.key(Key::P);
  EXPECT_EQ(lines(), 0);
  d.key(Key::P);
  d.game().settings->UseAIAssist = false;
  EXPECT_EQ(lines(), 0);
  d.game().settings->UseAIAssist = true;  // the settings are the process's own
}

// The line's samples are reused between frames; every change they depend on shows at once.
TEST(PredictedPitch, ReusedSamplesMatchAFreshComputation) {
  KeepVoiceParams keep;
  EditorDriver d;
  constexpr Color kPredicted{255, 232, 150, 235};
  auto lines = [&] {
    std::vector<std::vector<std::pair<float, float>>> out;
    platform::RecordingCanvas c = d.draw();
    for (const DrawOp& op : c.ops()) {
      if (op.kind != DrawKind::Polyline || op.color != kPredicted) continue;
      out.emplace_back();
      for (const platform::PointF& p : op.points) out.back().push_back({p.x, p.y});
    }
    return out;
  };
  auto freshLines = [&] {
    d.game().predictedMemo = PredictedPitchMemo();
    return lines();
  };
  auto before = lines();
  ASSERT_EQ(before.size(), 5u);  // one run per demo note
  EXPECT_EQ(lines(), before);
  curParams().Set("vib_depth", 1.5);
  auto deeper = lines();
  EXPECT_NE(deeper, before);
  EXPECT_EQ(deeper, freshLines());
  d.notes()[0].Pitch = 50;  // the glide into note 1 starts elsewhere now
  auto moved = lines();
  EXPECT_NE(moved[1], deeper[1]);
  EXPECT_EQ(moved, freshLines());
  d.game().proj.Tempo = 90;
  EXPECT_EQ(lines(), freshLines());
  d.notes().pop_back();
  EXPECT_EQ(lines(), freshLines());
}

}  // namespace
}  // namespace tv::editor::test
