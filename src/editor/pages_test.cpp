// The home, new-project, open-project, settings and singer pages and the portrait, driven
// through real Update ticks in a private working folder.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "bank/active_bank.h"
#include "core/file_io.h"
#include "core/project_file.h"
#include "editor/image_cache.h"
#include "editor/page_fixture.h"
#include "editor/palette.h"
#include "editor/test_driver.h"

namespace tv::editor::test {
namespace {

using platform::DrawKind;
using platform::DrawOp;
using platform::RecordingCanvas;

bool drawsText(const RecordingCanvas& c, std::string_view s) { return !c.TextsEqual(s).empty(); }

// A driver on page p.
struct PageDriver : EditorDriver {
  explicit PageDriver(int p) { game().page = p; }
};

TEST(HomePage, EntriesLeadToTheirPagesAndQuitEndsTheLoop) {
  struct Case {
    int x, y, page;
  };
  for (Case c : {Case{356, 342, 1}, Case{590, 342, 2}, Case{824, 342, 3}, Case{356, 576, 5},
                 Case{590, 576, 7}}) {
    PageDriver d(0);
    d.click(c.x, c.y);
    EXPECT_EQ(d.game().page, c.page) << c.x << "," << c.y;
    if (c.page == 7) {  // the toolbox shows its cards and leads back home
      RecordingCanvas page = d.draw();
      for (const char* s : {"工具箱", "人声分离", "声音转换", "人声检测", "打开模型目录"}) {
        EXPECT_TRUE(drawsText(page, s)) << s;
      }
      d.click(40, 28);
      EXPECT_EQ(d.game().page, 0);
    }
  }
  PageDriver d(0);
  RecordingCanvas canvas = d.draw();
  for (const char* title : {"Tolvarine", "汐鐘 —— 开源歌声合成器", "新建工程", "打开工程",
                            "声库管理", "设置", "工具箱", "退出"}) {
    EXPECT_TRUE(drawsText(canvas, title)) << title;
  }
  EXPECT_EQ(canvas.TextsEqual("Tolvarine")[0]->x, (1180 - 50 * 9) / 2.0f);
  d.click(100, 100);  // between the entries: nothing
  EXPECT_EQ(d.game().page, 0);
  platform::FakeInput in;
  in.MoveTo(824, 576).Down();
  EXPECT_TRUE(d.game().Update(in));
  EXPECT_TRUE(d.game().quitting);
  EXPECT_EQ(d.game().page, 0);
  EXPECT_FALSE(d.game().Update(in));
}

TEST(NewProjectPage, StepperNameAndCreate) {
  PageDriver d(1);
  for (int i = 0; i < 5; ++i) d.click(630, 250);  // minus
  EXPECT_EQ(d.game().newProjTempo, 95);
  for (int i = 0; i < 20; ++i) d.click(630, 250);
  EXPECT_EQ(d.game().newProjTempo, 40);
  for (int i = 0; i < 50; ++i) d.click(670, 250);  // plus
  EXPECT_EQ(d.game().newProjTempo, 240);
  EXPECT_TRUE(drawsText(d.draw(), "240 BPM"));

  d.type("一二三四五六七八九十一二三四五六七八九十一二三四五");
  EXPECT_EQ(RuneCount(d.game().newProjName), 24u);  // the 25th is ignored
  d.key(Key::Backspace);
  EXPECT_EQ(RuneCount(d.game().newProjName), 23u);
  d.click(40, 28);  // back keeps the name
  EXPECT_EQ(d.game().page, 0);
  EXPECT_EQ(RuneCount(d.game().newProjName), 23u);
  d.game().page = 1;
  d.click(540, 420);  // cancel clears it
  EXPECT_EQ(d.game().page, 0);
  EXPECT_EQ(d.game().newProjName, "");

  d.game().page = 1;
  RecordingCanvas c = d.draw();
  EXPECT_TRUE(drawsText(c, "输入工程名"));
  EXPECT_TRUE(drawsText(c, "（未加载）"));
  d.key(Key::Enter);  // an empty name creates the default one
  EXPECT_EQ(d.game().page, 4);
  EXPECT_EQ(d.game().proj.Name, "未命名工程");
  EXPECT_EQ(d.game().proj.Tempo, 240);
  EXPECT_EQ(d.game().notice, "已创建工程「未命名工程」");
  ASSERT_EQ(d.game().proj.Tracks.size(), 1u);
  EXPECT_EQ(d.game().proj.Tracks[0].Name, "音轨 1");
  EXPECT_EQ(d.game().proj.Tracks[0].Singer, "");
  EXPECT_TRUE(d.notes().empty());
  EXPECT_TRUE(d.game().proj.Path.empty());

  d.game().page = 1;
  d.type("新歌");
  d.click(400, 420);  // create
  EXPECT_EQ(d.game().proj.Name, "新歌");
  EXPECT_EQ(d.game().newProjName, "");
}

TEST(OpenProjectPage, CardsTagsAndOpening) {
  WorkDir work;
  PageDriver d(2);
  RecordingCanvas c = d.draw();
  EXPECT_TRUE(drawsText(c, "还没有工程"));
  d.click(200, 230);
  EXPECT_EQ(d.game().page, 1);

  Project p = NewProject();
  p.Notes = {EditorDriver::note(60, 0, 1, "a"), EditorDriver::note(62, 1, 1, "i")};
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(SaveProject(p, fmt::format("projects/song{}.tvr", i)));
  ::tv::test::WriteFile(work / "projects" / "OLD.UST",
                        "[#SETTING]\nTempo=120\n[#0000]\nLength=480\nLyric=a\nNoteNum=60\n");
  d.game().page = 2;
  c = d.draw();
  EXPECT_TRUE(drawsText(c, "工程列表（9）"));
  int cards = 0;
  for (const DrawOp& op : c.ops()) cards += op.kind == DrawKind::StrokeRect && op.w == 420;
  EXPECT_EQ(cards, 8);                // nine projects, eight cards
  EXPECT_TRUE(drawsText(c, "UTAU"));  // the upper-case UST extension counts
  EXPECT_EQ(c.TextsEqual("TOLVARINE").size(), 7u);
  EXPECT_TRUE(drawsText(c, "2 个音符"));
  EXPECT_EQ(c.TextsEqual("点任意一张卡片打开工程").at(0)->y, 5 * 104 + 146);

  // Card 1 (the second in name order) opens, seen from its start whatever was scrolled.
  std::vector<ProjectEntry> list = ListProjects();
  d.game().scrollBeat = 40;
  d.game().scrollPitch = 3;
  d.click(162 + 436 + 50, 136 + 40);
  EXPECT_EQ(d.game().page, 4);
  EXPECT_EQ(d.game().scrollBeat, 0);
  EXPECT_EQ(d.game().scrollPitch, kInitialScrollPitch);
  EXPECT_EQ(d.game().proj.Path, list[1].Path);
  EXPECT_EQ(d.notes().size(), 2u);

  // A file that no longer reads shows the error and stays on the page.
  std::string broken = list[2].Path;
  ::tv::test::WriteFile(work / broken, "{broken");
  list = ListProjects();  // newest first: the file just written may have moved up
  int card = static_cast<int>(std::find_if(list.begin(), list.end(),
                                           [&](const ProjectEntry& e) { return e.Path == broken; }) -
                              list.begin());
  ASSERT_LT(card, 8);
  d.game().page = 2;
  d.click(162 + (card % 2) * 436 + 40, 136 + (card / 2) * 104 + 40);
  EXPECT_EQ(d.game().page, 2);
  EXPECT_EQ(d.game().notice.rfind("打开失败: ", 0), 0u) << d.game().notice;
}

TEST(SettingsPage, TogglesSaveAndOnlyFastRenderAnnounces) {
  WorkDir work;
  PageDriver d(5);
  Settings& s = AppSettings();
  d.click(560, 255);  // fast render's switch
  EXPECT_FALSE(s.FastRender);
  EXPECT_EQ(d.game().notice, "加速渲染：关");
  EXPECT_NE(::tv::test::ReadFile(work / "settings.json").find("false"), std::string::npos);
  d.click(100, 250);  // its row
  EXPECT_TRUE(s.FastRender);
  EXPECT_EQ(d.game().notice, "加速渲染：开");

  d.game().notice.clear();
  d.click(100, 140);
  EXPECT_FALSE(s.ShowPortrait);
  d.click(560, 200);
  EXPECT_FALSE(s.UseAIAssist);
  EXPECT_EQ(d.game().notice, "");
  Settings saved = LoadSettings();
  EXPECT_FALSE(saved.ShowPortrait);
  EXPECT_FALSE(saved.UseAIAssist);
  EXPECT_TRUE(saved.FastRender);

  d.click(100, 460);  // per-track export
  EXPECT_TRUE(s.ExportTracks);
  EXPECT_EQ(d.game().notice, "分轨导出：开");
  EXPECT_TRUE(LoadSettings().ExportTracks);
  d.click(560, 465);
  EXPECT_FALSE(s.ExportTracks);

  RecordingCanvas c = d.draw();
  EXPECT_TRUE(drawsText(c, "voicebanks"));
  EXPECT_TRUE(drawsText(c, "exports"));
  d.click(40, 28);
  EXPECT_EQ(d.game().page, 0);
}

TEST(SettingsPage, FolderDialogResultsApplyAndCancelChangesNothing) {
  WorkDir work;
  // No dialog program to be found: the notice says so and no picker job starts.
  struct RestoreEnv {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ~RestoreEnv() {
      setenv("PATH", path.c_str(), 1);
      if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    }
  } restore;
  setenv("PATH", work.path().c_str(), 1);
  unsetenv("DISPLAY");
  PageDriver d(5);
  d.click(570, 360);  // the bank folder's "浏览"
  EXPECT_EQ(d.game().notice, "没有找到文件选择框程序，请安装 zenity 或 kdialog");
  EXPECT_EQ(d.game().pickedCh->Size(), 0u);
  EXPECT_EQ(AppSettings().VoicebankDir.get(), "voicebanks");

  writeBank(work / "elsewhere" / "alto");
  d.game().pickedCh->Push({"voicebank", "elsewhere"});
  d.tick();
  EXPECT_EQ(AppSettings().VoicebankDir.get(), "elsewhere");
  EXPECT_EQ(d.game().notice, "声库目录已改为 elsewhere");
  ASSERT_EQ(d.game().banks.size(), 1u);
  EXPECT_EQ(d.game().banks[0].Name, "alto");
  EXPECT_EQ(LoadSettings().VoicebankDir.get(), "elsewhere");

  d.game().pickedCh->Push({"export", "out/wav"});
  d.tick();
  EXPECT_EQ(AppSettings().ExportDir.get(), "out/wav");
  EXPECT_EQ(d.game().notice, "导出目录已改为 out/wav");
  EXPECT_TRUE(std::filesystem::is_directory(work / "out" / "wav"));
}

// Banks sing0 … sing<n-1> installed under voicebanks/, listed into the game.
void installBanks(EditorDriver& d, const WorkDir& work, int n) {
  for (int i = 0; i < n; ++i) writeBank(work / "voicebanks" / fmt::format("sing{}", i));
  d.game().rescanBanks();
  ASSERT_EQ(d.game().banks.size(), static_cast<size_t>(n));
}

Rect cardRect(int i) { return {292 + (i % 2) * 306.0, 188 + (i / 2) * 112.0, 290, 96}; }
// The card's own "删除", and the confirm button while it is pending.
std::pair<int, int> deleteBtn(int i) {
  Rect r = cardRect(i);
  return {static_cast<int>(r.x + 290 - 40), static_cast<int>(r.y + 74)};
}
std::pair<int, int> confirmBtn(int i) {
  Rect r = cardRect(i);
  return {static_cast<int>(r.x + 290 - 100), static_cast<int>(r.y + 74)};
}

TEST(SingerPage, EightCardsSwitchingAndTheDeleteConfirmation) {
  WorkDir work;
  PageDriver d(3);
  EXPECT_TRUE(drawsText(d.draw(), "还没有安装任何声库"));
  EXPECT_TRUE(drawsText(d.draw(), "未选择"));
  installBanks(d, work, 9);
  RecordingCanvas c = d.draw();
  EXPECT_TRUE(drawsText(c, "已安装的歌姬（9）"));
  EXPECT_TRUE(drawsText(c, "sing7"));
  EXPECT_FALSE(drawsText(c, "sing8"));  // only eight cards
  EXPECT_EQ(c.TextsEqual("UTAU").size(), 8u);

  d.click(400, 200);  // card 0: becomes current
  ASSERT_TRUE(ActiveBank());
  EXPECT_EQ(ActiveBank()->Name, "sing0");
  EXPECT_EQ(d.game().notice, "已切换到 sing0");
  EXPECT_TRUE(samePath(d.game().proj.Tracks[0].Singer, d.game().banks[0].Dir));
  c = d.draw();
  EXPECT_TRUE(drawsText(c, "UTAU · 1 个音节"));
  EXPECT_TRUE(drawsText(c, "1 音节 · 假名 CV"));  // the card names the kind of aliases
  EXPECT_GE(c.Find(DrawKind::FillRect,
                   [](const DrawOp& op) { return op.w == 3 && op.h == 96 && op.x == 292; }),
            0);

  // Pending on card 2; a press on card 1 switches there and leaves card 2 pending …
  auto [dx, dy] = deleteBtn(2);
  d.click(dx, dy);
  EXPECT_TRUE(samePath(d.game().pendingDelete, d.game().banks[2].Dir));
  EXPECT_TRUE(drawsText(d.draw(), "确认？"));
  d.click(700, 200);
  EXPECT_EQ(ActiveBank()->Name, "sing1");
  EXPECT_FALSE(d.game().pendingDelete.empty());
  // … a press on card 3 only cancels.
  d.click(700, 320);
  EXPECT_TRUE(d.game().pendingDelete.empty());
  EXPECT_EQ(ActiveBank()->Name, "sing1");

  // Confirming removes the bank; removing the current one leaves none current.
  auto [d1x, d1y] = deleteBtn(1);
  d.click(d1x, d1y);
  auto [cx, cy] = confirmBtn(1);
  d.click(cx, cy);
  EXPECT_EQ(d.game().notice, "已删除 sing1");
  EXPECT_FALSE(ActiveBank());
  EXPECT_EQ(d.game().banks.size(), 8u);
  EXPECT_FALSE(std::filesystem::exists(work / "voicebanks" / "sing1"));
  EXPECT_TRUE(drawsText(d.draw(), "未选择"));
}

TEST(SingerPage, AddSingerInstallsTheChosenFolder) {
  WorkDir work;
  PageDriver d(3);
  writeBank(work / "downloads" / "tenor");
  d.game().pickedCh->Push({"install", (work / "downloads" / "tenor").string()});
  d.tick();
  EXPECT_EQ(d.game().notice, "已安装 1 个歌姬：tenor");
  ASSERT_EQ(d.game().banks.size(), 1u);
  d.game().pickedCh->Push({"install", (work / "nothing").string()});
  d.tick();
  EXPECT_EQ(d.game().notice.rfind("安装失败: ", 0), 0u) << d.game().notice;
}

TEST(Portrait, ScaledIntoTheCornerAndFaded) {
  struct Case {
    int w, h;
    float drawnW, drawnH;
  };
  for (Case k : {Case{200, 800, 77.7f, 310.8f}, Case{1000, 500, 354, 177}}) {
    WorkDir work;
    // Deep enough that the art search of the two folders above finds no other picture.
    std::filesystem::path bank = work / "a" / "b" / fmt::format("bank{}", k.w);
    writeBank(bank);
    writeBmp(bank / "portrait.bmp", k.w, k.h);
    auto loaded = LoadVoicebank(bank.string());
    ASSERT_TRUE(loaded);
    SetActiveBank(*loaded);
    EditorDriver d;
    RecordingCanvas c = d.draw();
    int i = c.Find(DrawKind::Image, [](const DrawOp& op) { return op.tint.a < 1; });
    ASSERT_GE(i, 0) << k.w;
    const DrawOp& op = c.ops()[static_cast<size_t>(i)];
    EXPECT_NEAR(op.w, k.drawnW, 0.01) << k.w;
    EXPECT_NEAR(op.h, k.drawnH, 0.01) << k.w;
    EXPECT_NEAR(op.x + op.w, 1164, 0.01);
    EXPECT_NEAR(op.y + op.h, 690, 0.01);
    EXPECT_FLOAT_EQ(op.tint.r, 0.85f);
    // The same picture is the avatar in the track bar, fitted into 70 × 70.
    EXPECT_GE(c.Find(DrawKind::Image, [](const DrawOp& o) { return o.tint.a == 1 && o.y < 136; }),
              0);
    AppSettings().ShowPortrait = false;
    EXPECT_LT(d.draw().Find(DrawKind::Image, [](const DrawOp& o) { return o.tint.a < 1; }), 0);
    SetActiveBank(nullptr);
  }
}

}  // namespace
}  // namespace tv::editor::test
