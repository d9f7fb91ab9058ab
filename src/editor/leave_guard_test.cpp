// Unsaved changes end to end on the headless editor: the mark, Ctrl+S, the question asked by
// each of the five ways out of a project, and an undo history that stays with its project.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/project_file.h"
#include "core/recovery.h"
#include "editor/page_fixture.h"
#include "editor/test_driver.h"

namespace tv::editor::test {
namespace {

namespace fs = std::filesystem;

// Two saved projects, A and B; the editor has A open.
struct TwoProjects {
  WorkDir work;
  EditorDriver d;
  TwoProjects() {
    for (const char* name : {"A", "B"}) {
      Project p = NewProject();
      p.Name = name;
      p.Notes = {EditorDriver::note(60, 0, 1, "ka"), EditorDriver::note(62, 1, 1, "ze")};
      EXPECT_TRUE(SaveProject(p, std::string("projects/") + name + ".tvr"));
    }
    d.game().openProjectFile("projects/A.tvr");
    EXPECT_EQ(d.game().proj.Name, "A");
  }
  // Selects note 0 and raises it a semitone with the keyboard, as a user would.
  void edit() {
    auto [x, y] = d.on(0);
    d.click(x, y);
    d.key(Key::Up);
  }
  int64_t pitchOnDisk(const char* file) {
    Result<Project> p = LoadProject(std::string("projects/") + file);
    EXPECT_TRUE(p);
    return p ? p->Notes[0].Pitch : -1;
  }
  bool marked() { return !d.draw().TextsEqual("未保存").empty(); }
};

// Each way out: how to take it, and whether it happened.
struct Way {
  const char* name;
  std::function<void(TwoProjects&)> take;
  std::function<bool(TwoProjects&)> left;
};

const Way kWays[] = {
    {"返回", [](TwoProjects& t) { t.d.click(50, 25); },
     [](TwoProjects& t) { return t.d.game().page == 0; }},
    {"open another",
     [](TwoProjects& t) {
       t.d.game().page = 2;
       std::vector<ProjectEntry> list = ListProjects();
       int i = list[0].Name == "B" ? 0 : 1;
       t.d.click(162 + i * 436 + 100, 136 + 40);
     },
     [](TwoProjects& t) { return t.d.game().proj.Name == "B" && t.d.game().page == 4; }},
    {"new project",
     [](TwoProjects& t) {
       t.d.game().page = 1;
       t.d.game().newProjName = "新曲";
       t.d.click(330 + 75, 400 + 21);
     },
     [](TwoProjects& t) { return t.d.game().proj.Name == "新曲" && t.d.game().page == 4; }},
    {"dropped project",
     [](TwoProjects& t) {
       t.d.input().Drop(fs::absolute("projects/B.tvr").string());
       t.d.tick();
     },
     [](TwoProjects& t) { return t.d.game().proj.Name == "B"; }},
    {"close the window", [](TwoProjects& t) { t.d.game().RequestClose(); },
     [](TwoProjects& t) { return t.d.game().quitting; }},
};

TEST(LeaveGuard, EachWayOutAsksAndEachAnswerDoesWhatItSays) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    {  // 取消 (Escape): nothing happens, the edit stays.
      TwoProjects t;
      t.edit();
      way.take(t);
      ASSERT_TRUE(t.d.game().ask.open);
      EXPECT_EQ(t.d.draw().TextsEqual("不保存").size(), 1u);
      t.d.key(Key::Escape);
      EXPECT_FALSE(t.d.game().ask.open);
      EXPECT_FALSE(way.left(t));
      EXPECT_EQ(t.d.game().proj.Name, "A");
      EXPECT_EQ(t.d.notes()[0].Pitch, 61);
      EXPECT_EQ(t.pitchOnDisk("A.tvr"), 60);
    }
    {  // 保存 (Enter): saved, then on the way out.
      TwoProjects t;
      t.edit();
      way.take(t);
      ASSERT_TRUE(t.d.game().ask.open);
      t.d.key(Key::Enter);
      EXPECT_TRUE(way.left(t));
      EXPECT_EQ(t.pitchOnDisk("A.tvr"), 61);
    }
    {  // 不保存 (Tab to it, Enter): out without saving.
      TwoProjects t;
      t.edit();
      way.take(t);
      ASSERT_TRUE(t.d.game().ask.open);
      t.d.key(Key::Tab);
      t.d.key(Key::Enter);
      EXPECT_TRUE(way.left(t));
      EXPECT_EQ(t.pitchOnDisk("A.tvr"), 60);
    }
    {  // No changes: no question.
      TwoProjects t;
      way.take(t);
      EXPECT_FALSE(t.d.game().ask.open);
      EXPECT_TRUE(way.left(t));
    }
  }
}

TEST(LeaveGuard, TheDialogIsDrawnOverThePageAndTakesClicks) {
  TwoProjects t;
  t.edit();
  t.d.click(50, 25);
  platform::RecordingCanvas c = t.d.draw();
  ASSERT_EQ(c.TextsEqual("「A」有未保存的修改，要先保存吗？").size(), 1u);
  const platform::DrawOp* keep = c.TextsEqual("不保存")[0];
  // A click beside the buttons does nothing; on "不保存" it leaves.
  t.d.click(400, 300);
  EXPECT_TRUE(t.d.game().ask.open);
  t.d.click(static_cast<int>(keep->x) + 4, static_cast<int>(keep->y) + 4);
  EXPECT_FALSE(t.d.game().ask.open);
  EXPECT_EQ(t.d.game().page, 0);
}

TEST(LeaveGuard, CtrlSSavesAndTheMarkShowsUnsavedChanges) {
  TwoProjects t;
  EXPECT_FALSE(t.marked());
  t.edit();
  EXPECT_TRUE(t.marked());
  t.d.key(Key::S, {Key::LeftCtrl});
  EXPECT_EQ(t.d.game().notice, "已保存到 projects/A.tvr");
  EXPECT_EQ(t.pitchOnDisk("A.tvr"), 61);
  EXPECT_FALSE(t.marked());
  t.d.key(Key::Up);
  EXPECT_TRUE(t.marked());
  // Undoing back to what the file holds is no unsaved change.
  t.d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_FALSE(t.marked());
}

TEST(LeaveGuard, AUtauFileIsSavedBesideItAndTheMessageSaysWhere) {
  WorkDir work;
  ::tv::test::WriteFile(work / "projects" / "x.ust", "[#0000]\nLength=480\nLyric=a\nNoteNum=60\n");
  EditorDriver d;
  d.game().openProjectFile("projects/x.ust");
  ASSERT_EQ(d.notes().size(), 1u);
  d.key(Key::S, {Key::LeftCtrl});
  EXPECT_EQ(d.game().notice, "已保存到 projects/x.ust.tvr");
  EXPECT_TRUE(fs::exists(work / "projects" / "x.ust.tvr"));
  EXPECT_EQ(d.game().proj.Path, "projects/x.ust.tvr");  // the next save goes there too
  EXPECT_EQ(::tv::test::ReadFile(work / "projects" / "x.ust"),
            "[#0000]\nLength=480\nLyric=a\nNoteNum=60\n");
}

TEST(LeaveGuard, AFileThatDoesNotOpenAsksNothingAndKeepsTheEdits) {
  for (const char* file : {"broken.tvr", "broken.mid"}) {
    SCOPED_TRACE(file);
    TwoProjects t;
    ::tv::test::WriteFile(t.work / "projects" / file, "{ not a song");
    t.edit();
    t.d.input().Drop(fs::absolute(t.work / "projects" / file).string());
    t.d.tick();
    EXPECT_FALSE(t.d.game().ask.open);
    EXPECT_TRUE(t.d.game().notice.rfind("打开失败: ", 0) == 0 ||
                t.d.game().notice.rfind("导入失败: ", 0) == 0)
        << t.d.game().notice;
    EXPECT_EQ(t.d.game().proj.Name, "A");
    EXPECT_TRUE(t.marked());
    t.d.click(50, 25);  // 返回 still asks: the edit is as unsaved as before
    EXPECT_TRUE(t.d.game().ask.open);
  }
}

TEST(LeaveGuard, AnEditOnAnyTrackCountsAndSwitchingTracksDoesNot) {
  WorkDir work;
  Project p = NewProject();
  p.Name = "双轨";
  p.Notes = {EditorDriver::note(60, 0, 1, "ka")};
  p.AddTrack("和声", "");
  p.Notes = {EditorDriver::note(67, 0, 1, "a")};
  p.SwitchTrack(0);
  ASSERT_TRUE(SaveProject(p, "projects/双轨.tvr"));
  EditorDriver d;
  d.game().openProjectFile("projects/双轨.tvr");
  auto lane = [&](int i) { d.click(600, 58 + 38 * i + 17); };
  auto marked = [&] { return !d.draw().TextsEqual("未保存").empty(); };
  lane(1);
  ASSERT_EQ(d.game().proj.Active, 1);
  EXPECT_FALSE(marked());
  auto [x, y] = d.on(0);
  d.click(x, y);
  d.key(Key::Up);  // the harmony note, on the second track
  lane(0);
  ASSERT_EQ(d.game().proj.Active, 0);
  EXPECT_TRUE(marked());
  // Its recovery is written and kept while the first track is shown.
  d.advance(std::chrono::seconds(3));
  d.tick();
  ASSERT_TRUE(waitForJobs(std::chrono::seconds(60)));
  d.advance(std::chrono::seconds(3));
  d.tick();
  ASSERT_TRUE(waitForJobs(std::chrono::seconds(60)));
  std::vector<RecoveryEntry> kept = ListRecoveries();
  ASSERT_EQ(kept.size(), 1u);
  Result<RecoveryState> r = ReadRecovery(kept[0].File);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Live.Tracks[1].Notes[0].Pitch, 68);
  d.click(50, 25);
  EXPECT_TRUE(d.game().ask.open);
}

TEST(LeaveGuard, UndoStaysWithItsProject) {
  TwoProjects t;
  t.edit();
  t.d.key(Key::S, {Key::LeftCtrl});
  t.d.game().openProjectFile("projects/B.tvr");
  ASSERT_EQ(t.d.game().proj.Name, "B");
  t.d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(t.d.game().notice, "没有可撤销的操作");
  EXPECT_EQ(t.d.game().proj.Name, "B");
  EXPECT_EQ(t.d.notes()[0].Pitch, 60);
  t.d.key(Key::S, {Key::LeftCtrl});
  EXPECT_EQ(t.d.game().notice, "已保存到 projects/B.tvr");
  EXPECT_EQ(t.pitchOnDisk("A.tvr"), 61);
  EXPECT_EQ(t.pitchOnDisk("B.tvr"), 60);

  // A project saved for the first time keeps its file when an undo goes back before the save.
  t.d.game().page = 1;
  t.d.click(330 + 75, 400 + 21);
  t.d.game().pushHistory();
  t.d.notes().push_back(EditorDriver::note(64, 0, 1, "a"));
  t.d.key(Key::S, {Key::LeftCtrl});
  t.d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_TRUE(t.d.notes().empty());
  EXPECT_EQ(t.d.game().proj.Path, "projects/未命名工程.tvr");
}

}  // namespace
}  // namespace tv::editor::test
