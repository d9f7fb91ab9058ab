#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bank/active_bank.h"
#include "bank/bank_fixture.h"
#include "bank/library.h"
#include "editor/palette.h"
#include "editor/test_driver.h"

namespace tv::editor::test {
namespace {

using platform::DrawKind;
using platform::DrawOp;

void addTracks(EditorDriver& d, int n) {
  for (int i = 0; i < n; ++i) d.game().proj.AddTrack(fmt::format("音轨 {}", i + 2), "");
  d.game().proj.SwitchTrack(0);
}

TEST(TrackBar, LanesForTheFirstTwoTracks) {
  EditorDriver d;
  platform::RecordingCanvas c = d.draw();
  EXPECT_EQ(c.TextsEqual("● 音轨 1").size(), 1u);
  EXPECT_EQ(c.TextsEqual("空轨道 — 点 ＋ 新建").size(), 1u);
  EXPECT_EQ(c.TextsEqual("歌姬: （默认歌姬）").size(), 1u);
  // The first lane previews the working notes: "ka" at beat 0 of a 6-beat song.
  EXPECT_GE(c.Find(DrawKind::FillRect,
                   [](const DrawOp& op) {
                     return op.x == 330 && op.y == 58 + 14 + 2.5 && op.h == 6 &&
                            op.color == colNote;
                   }),
            0);

  addTracks(d, 2);
  d.game().proj.Tracks[1].Name = "六个字的名";
  d.game().proj.Tracks[1].Name += "字";
  c = d.draw();
  EXPECT_EQ(c.TextsEqual("音轨 1–2 / 3").size(), 1u);
  EXPECT_EQ(c.TextsEqual("○ 六个字的…").size(), 1u);
  EXPECT_TRUE(c.TextsEqual("空轨道 — 点 ＋ 新建").empty());

  d.click(500, 58 + 38 + 10);  // the second lane
  EXPECT_EQ(d.game().proj.Active, 1);
  EXPECT_TRUE(d.notes().empty());
  d.click(500, 58 + 10);
  EXPECT_EQ(d.game().proj.Active, 0);
  EXPECT_EQ(d.notes().size(), 5u);
}

// The centre of r as click coordinates.
std::pair<int, int> centre(const Rect& r) {
  return {static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2)};
}

TEST(TrackBar, EveryTrackIsReachableAndMixedFromItsLane) {
  EditorDriver d;
  addTracks(d, 2);  // three tracks, the first active
  EXPECT_EQ(d.game().laneTrack(1), 1);
  // The down arrow brings track 3 onto the second lane; a click there selects it.
  auto [dx, dy] = centre(trackScrollDownRect());
  d.click(dx, dy);
  EXPECT_EQ(d.game().laneTrack(1), 2);
  EXPECT_EQ(d.draw().TextsEqual("音轨 2–3 / 3").size(), 1u);
  d.click(600, 58 + 38 + 10);
  EXPECT_EQ(d.game().proj.Active, 2);
  d.game().toolMode = 1;  // the pencil writes a note on it
  d.click(500, 400);
  EXPECT_EQ(d.notes().size(), 1u);

  auto [mx, my] = centre(muteButtonRect(1));
  d.click(mx, my);
  EXPECT_TRUE(d.game().proj.Tracks[2].Muted);
  EXPECT_EQ(d.game().notice, "已静音「音轨 3」");
  d.click(mx, my);
  EXPECT_FALSE(d.game().proj.Tracks[2].Muted);
  auto [sx, sy] = centre(soloButtonRect(1));
  d.click(sx, sy);
  EXPECT_TRUE(d.game().proj.Tracks[2].Solo);
  EXPECT_EQ(d.game().notice, "已独奏「音轨 3」");
  EXPECT_FALSE(TrackAudible(d.game().proj.Tracks, 1));
  // Lanes of tracks that are not heard are dimmed.
  EXPECT_EQ(d.draw().TextsEqual("○ 音轨 2").at(0)->color, colDim);

  // The volume slider follows a drag and snaps to half decibels; a right press resets it.
  Rect vol = volumeSliderRect(1);
  int y = static_cast<int>(vol.y + 2);
  d.press(static_cast<int>(vol.x + vol.w / 2), y);
  d.moveTo(static_cast<int>(vol.x + vol.w * 0.75), y);
  d.release(static_cast<int>(vol.x + vol.w * 0.75), y);
  EXPECT_EQ(d.game().proj.Tracks[2].VolumeDb, -6);
  EXPECT_EQ(d.draw().TextsEqual("-6.0 dB").size(), 1u);
  d.click(static_cast<int>(vol.x + 10), y, MouseButton::Right);
  EXPECT_EQ(d.game().proj.Tracks[2].VolumeDb, 0);
  EXPECT_FALSE(d.game().trackMenu);
  Rect pan = panSliderRect(1);
  d.click(static_cast<int>(pan.x + pan.w), static_cast<int>(pan.y));
  EXPECT_EQ(d.game().proj.Tracks[2].Pan, 1);
  EXPECT_EQ(d.draw().TextsEqual("声像 右100").size(), 1u);
  // Each mixer change is one undo step.
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(d.game().proj.Tracks[2].Pan, 0);
  EXPECT_TRUE(d.game().proj.Tracks[2].Solo);
}

TEST(TrackBar, CopiesDeletesAndTwoHundredTracksStayReachable) {
  EditorDriver d;
  addTracks(d, 199);
  EXPECT_EQ(d.game().proj.Tracks.size(), 200u);
  d.game().proj.SwitchTrack(150);
  d.tick();
  EXPECT_EQ(d.game().laneTrack(0), 149);
  EXPECT_EQ(d.game().laneTrack(1), 150);
  // The wheel over the bar scrolls the lanes, never past either end.
  d.input().MoveTo(600, 80).Wheel(5);
  d.tick();
  EXPECT_EQ(d.game().laneTrack(0), 144);
  d.input().Wheel(-1000);
  d.tick();
  EXPECT_EQ(d.game().laneTrack(0), 198);
  EXPECT_EQ(d.game().laneTrack(1), 199);
  d.click(600, 58 + 10);
  EXPECT_EQ(d.game().proj.Active, 198);

  // A copy lands at the end and is shown; so is the track that stays active after a delete.
  d.click(600, 58 + 10, MouseButton::Right);
  Rect copy = d.game().trackMenuItemRect(2);
  d.click(static_cast<int>(copy.x + 20), static_cast<int>(copy.y + 10));
  EXPECT_EQ(d.game().proj.Active, 200);
  EXPECT_EQ(d.game().laneTrack(1), 200);
  d.click(600, 58 + 38 + 10, MouseButton::Right);
  Rect del = d.game().trackMenuItemRect(3);
  d.click(static_cast<int>(del.x + 20), static_cast<int>(del.y + 10));
  EXPECT_EQ(d.game().proj.Tracks.size(), 200u);
  int active = static_cast<int>(d.game().proj.Active);
  EXPECT_TRUE(d.game().laneTrack(0) == active || d.game().laneTrack(1) == active);
}

TEST(TrackBar, AddTrackButton) {
  EditorDriver d;
  d.game().selected = 2;
  d.click(1060, 75);
  EXPECT_EQ(d.game().proj.Tracks.size(), 2u);
  EXPECT_EQ(d.game().proj.Active, 1);
  EXPECT_EQ(d.game().notice, "已新建 音轨 2");
  EXPECT_EQ(d.game().selected, -1);
  EXPECT_TRUE(d.notes().empty());
}

TEST(TrackMenu, OpensWhereAskedAndStaysOnScreen) {
  EditorDriver d;
  addTracks(d, 1);
  d.click(600, 130, MouseButton::Right);  // the second lane ends just above y 130
  EXPECT_FALSE(d.game().trackMenu);
  d.click(600, 129, MouseButton::Right);
  ASSERT_TRUE(d.game().trackMenu);
  EXPECT_EQ(d.game().trackMenuIdx, 1);
  EXPECT_EQ(d.game().trackMenuRect().y, 129);
  d.click(20, 20);  // any press outside closes it
  EXPECT_FALSE(d.game().trackMenu);
  d.click(1030, 70, MouseButton::Right);
  EXPECT_EQ(d.game().trackMenuRect().x, 1030);
  d.game().trackMenuX = 1100;
  EXPECT_EQ(d.game().trackMenuRect().x, 1040);
  d.game().trackMenuY = 700;
  EXPECT_EQ(d.game().trackMenuRect().y, 740 - 120 - 8);
  d.game().trackMenu = false;
  d.click(1060, 100, MouseButton::Right);  // right of the lanes: no menu
  EXPECT_FALSE(d.game().trackMenu);
}

TEST(TrackMenu, CompareRenameCopyDelete) {
  EditorDriver d;
  auto runItem = [&](int lane, int item) {
    d.click(600, 58 + 38 * lane + 10, MouseButton::Right);
    Rect r = d.game().trackMenuItemRect(item);
    d.click(static_cast<int>(r.x + 20), static_cast<int>(r.y + 10));
  };
  runItem(0, 0);
  EXPECT_EQ(d.game().notice, "只有一条音轨，没有可对比的对象");
  runItem(0, 3);
  EXPECT_EQ(d.game().notice, "至少要保留一条音轨");
  EXPECT_EQ(d.game().proj.Tracks.size(), 1u);

  runItem(0, 2);
  EXPECT_EQ(d.game().notice, "已复制为「音轨 1 副本」");
  ASSERT_EQ(d.game().proj.Tracks.size(), 2u);
  EXPECT_EQ(d.game().proj.Active, 1);
  EXPECT_EQ(d.notes().size(), 5u);
  EXPECT_EQ(d.game().proj.Tracks[1].Notes.size(), 5u);

  runItem(0, 0);
  EXPECT_EQ(d.game().notice, "正在对比音轨「音轨 1」");
  EXPECT_EQ(d.game().compareTrack, 0);
  runItem(0, 0);
  EXPECT_EQ(d.game().notice, "已关闭音符对比");
  EXPECT_EQ(d.game().compareTrack, -1);

  runItem(1, 1);
  ASSERT_TRUE(d.game().renameTrack);
  EXPECT_EQ(d.game().renameBuf, "音轨 1 副本");
  EXPECT_EQ(d.draw().TextsEqual("重命名音轨").size(), 1u);
  d.key(Key::Backspace);
  d.key(Key::Backspace);
  d.key(Key::Backspace);
  d.type("和声");
  d.key(Key::Enter);
  EXPECT_EQ(d.game().proj.Tracks[1].Name, "音轨 1和声");

  // Deleting a track below the compared one keeps the comparison on the same track.
  d.game().proj.AddTrack("音轨 3", "");
  d.game().proj.SwitchTrack(0);
  d.game().compareTrack = 2;
  runItem(0, 3);
  EXPECT_EQ(d.game().notice, "已删除音轨「音轨 1」");
  EXPECT_EQ(d.game().compareTrack, 1);
  EXPECT_EQ(d.game().proj.Tracks[1].Name, "音轨 3");
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(d.game().proj.Tracks.size(), 3u);
}

TEST(SingerPicker, ChoosingABankSingsTheTrackWithIt) {
  tv::test::TempDir dir;
  tv::test::ScopedChdir cd(dir.path());
  tv::test::WriteBank(dir.path() / "voicebanks/甲", "a.wav=あ,10,100,-300,50,20\n", {"a.wav"});
  EditorDriver d;
  d.click(40, 90);
  ASSERT_TRUE(d.game().singerPicker);
  EXPECT_EQ(d.draw().TextsEqual("没有可用的歌姬").size(), 1u);
  d.click(600, 500);  // anywhere else closes it, and the click does nothing more
  EXPECT_FALSE(d.game().singerPicker);
  EXPECT_TRUE(d.game().selSet.empty());

  d.game().banks = ScanVoicebanksIn("voicebanks");
  ASSERT_EQ(d.game().banks.size(), 1u);
  d.click(40, 90);
  d.click(100, 150);
  EXPECT_FALSE(d.game().singerPicker);
  ASSERT_TRUE(ActiveBank());
  EXPECT_TRUE(samePath(ActiveBank()->Dir, d.game().banks[0].Dir));
  EXPECT_EQ(d.game().proj.CurTrack().Singer, d.game().banks[0].Dir);
  EXPECT_EQ(d.game().notice, "音轨「音轨 1」已改用 " + d.game().banks[0].Name);
  d.click(40, 90);
  EXPECT_EQ(d.draw().TextsEqual("● " + d.game().banks[0].Name).size(), 1u);
  EXPECT_EQ(d.draw().TextsEqual("歌姬: 甲").size(), 1u);
}

TEST(SingerPicker, TheActiveTracksSingerShowsEverywhere) {
  tv::test::TempDir dir;
  tv::test::ScopedChdir cd(dir.path());
  AppSettings() = DefaultSettings();
  tv::test::WriteBank(dir.path() / "voicebanks/甲", "a.wav=あ,10,100,-300,50,20\n", {"a.wav"});
  tv::test::WriteBank(dir.path() / "voicebanks/乙", "a.wav=あ,10,100,-300,50,20\n", {"a.wav"});
  EditorDriver d;
  d.game().banks = ScanVoicebanksIn("voicebanks");
  ASSERT_EQ(d.game().banks.size(), 2u);
  ASSERT_TRUE(d.game().useUtauBank(d.game().banks[1].Dir));  // the bank new songs start with
  EXPECT_TRUE(samePath(LoadSettings().Singer.get(), d.game().banks[1].Dir));
  // The project's track asks for the other one: the editor shows that one.
  d.game().proj.CurTrack().Singer = d.game().banks[0].Dir;
  platform::RecordingCanvas c = d.draw();
  const std::string name = d.game().banks[0].Name;
  EXPECT_EQ(c.TextsEqual(name).size(), 1u);  // the inspector
  EXPECT_EQ(c.TextsEqual("歌姬: " + name).size(), 1u);
  EXPECT_EQ(d.game().currentSingerDir(), ResolveBankPath(d.game().banks[0].Dir));
  // A second track without a singer of its own shows the active bank.
  d.game().proj.AddTrack("音轨 2", "");
  EXPECT_EQ(d.draw().TextsEqual("歌姬: " + d.game().banks[1].Name).size(), 1u);
  SetActiveBank(nullptr);
  AppSettings() = DefaultSettings();
}

}  // namespace
}  // namespace tv::editor::test
