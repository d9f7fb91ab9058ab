// The singer page shows the check-up of the chosen singer beside the cards.
#include <gtest/gtest.h>

#include <thread>

#include "bank/active_bank.h"
#include "bank/bank_fixture.h"
#include "editor/page_fixture.h"
#include "editor/palette.h"
#include "editor/test_driver.h"

namespace tv::editor::test {
namespace {

bool drawsText(const platform::RecordingCanvas& c, std::string_view s) {
  return !c.TextsEqual(s).empty();
}

bool drawsTextStarting(const platform::RecordingCanvas& c, std::string_view prefix) {
  for (const platform::DrawOp& op : c.ops()) {
    if (op.kind == platform::DrawKind::Text && op.text.starts_with(prefix)) return true;
  }
  return false;
}

// Ticks until the running check has reported (the check runs on a job thread).
void waitForCheck(EditorDriver& d) {
  for (int i = 0; i < 3000 && (d.game().singerChecking || d.game().singerCheckDir.empty()); ++i) {
    d.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  d.tick();
}

TEST(SingerCheck, TheChosenSingersFindingsShowBesideTheCards) {
  WorkDir work;
  SetActiveBank(nullptr);
  EditorDriver d;
  ::tv::test::WriteBank(work / "voicebanks" / "broken", "a.wav=あ,5000,0,0,0,0\n", {"a.wav"});
  d.game().rescanBanks();
  d.game().page = 3;
  d.tick();
  EXPECT_TRUE(d.game().singerCheckDir.empty());  // no singer chosen: nothing to check
  EXPECT_FALSE(drawsText(d.draw(), "声库检查"));

  d.click(400, 200);  // the card becomes the current singer
  ASSERT_TRUE(ActiveBank());
  waitForCheck(d);
  ASSERT_TRUE(d.game().singerCheck) << d.game().singerCheckError;
  platform::RecordingCanvas c = d.draw();
  EXPECT_TRUE(drawsText(c, "声库检查"));
  EXPECT_TRUE(drawsText(c, "1 个错误 · 1 个警告"));
  EXPECT_TRUE(drawsTextStarting(c, "[错误] oto.ini 第 1 行"));
  EXPECT_TRUE(drawsTextStarting(c, "[警告] 唱不出 45 个"));
  // Error rows stand out in red; a wrapped row never starts with closing punctuation (the
  // list of missing kana is cut just before a "、").
  int rows = 0;
  bool inError = false;  // continuation rows belong to the finding above them
  for (const platform::DrawOp& op : c.ops()) {
    if (op.kind != platform::DrawKind::Text || op.x != 904 || op.y < 106) continue;
    ++rows;
    if (!op.text.starts_with("  ")) inError = op.text.starts_with("[错误]");
    EXPECT_EQ(op.color == colRec, inError) << op.text;
    EXPECT_FALSE(op.text.starts_with("  、")) << op.text;
  }
  EXPECT_GE(rows, 4);

  // The same singer is not checked again on the next visit.
  d.game().page = 0;
  d.tick();
  d.game().page = 3;
  d.tick();
  EXPECT_FALSE(d.game().singerChecking);
  SetActiveBank(nullptr);
}

}  // namespace
}  // namespace tv::editor::test
