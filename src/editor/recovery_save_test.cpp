// Crash recovery on the headless editor: the recovery file follows the edits, is no project
// in the list, goes away with a save, and brings back notes and undo history after a "crash"
// (a fresh Game over the same folder), from the home page or when the project is opened.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/project_file.h"
#include "editor/job_runner.h"
#include "editor/launch.h"
#include "editor/page_fixture.h"
#include "editor/test_driver.h"

namespace tv::editor::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> recoveryFiles() {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(recoveryDir(), ec)) out.push_back(e.path());
  return out;
}

// A saved song opened in the editor, then three scripted edits: note 0 up twice, note 1 down.
struct EditedSong {
  WorkDir work;
  EditorDriver d;
  EditedSong() {
    Project p = NewProject();
    p.Name = "晚风";
    p.Notes = {EditorDriver::note(60, 0, 1, "ka"), EditorDriver::note(62, 1, 1, "ze")};
    EXPECT_TRUE(SaveProject(p, "projects/晚风.tvr"));
    d.game().openProjectFile("projects/晚风.tvr");
    for (auto [note, key] : {std::pair{0, Key::Up}, {0, Key::Up}, {1, Key::Down}}) {
      auto [x, y] = d.on(note);
      d.click(x, y);
      d.advance(std::chrono::seconds(1));
      d.key(key);
    }
  }
  // Lets the editor sit quietly until its recovery write has finished.
  void settle() {
    d.advance(std::chrono::seconds(3));
    d.tick();
    ASSERT_TRUE(waitForJobs(std::chrono::seconds(60)));
  }
};

TEST(Recovery, WrittenAfterAPauseInItsOwnFileAndRemovedBySaving) {
  EditedSong s;
  s.d.advance(std::chrono::seconds(1));
  s.d.tick();
  ASSERT_TRUE(waitForJobs(std::chrono::seconds(60)));
  EXPECT_TRUE(recoveryFiles().empty());  // still editing
  s.settle();
  std::vector<fs::path> files = recoveryFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(fs::exists(s.work / "projects" / "_autosave.tvr"));
  EXPECT_EQ(ListProjects().size(), 1u);  // only the song itself
  Result<RecoveryState> r = ReadRecovery(files[0].string());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ProjectPath, "projects/晚风.tvr");
  EXPECT_EQ(r->Live.Notes[0].Pitch, 62);
  EXPECT_EQ(r->Live.Notes[1].Pitch, 61);
  EXPECT_EQ(r->History.size(), 3u);
  EXPECT_GE(s.d.draw().Find(platform::DrawKind::Text,
                            [](const platform::DrawOp& op) {
                              return op.text.rfind("自动保存 ", 0) == 0 && op.x == 1084;
                            }),
            0);

  s.d.key(Key::S, {Key::LeftCtrl});
  ASSERT_TRUE(waitForJobs(std::chrono::seconds(60)));
  EXPECT_TRUE(recoveryFiles().empty());
  // Nothing unsaved, nothing written, however long the editor stays open.
  s.d.advance(std::chrono::seconds(120));
  s.d.tick();
  ASSERT_TRUE(waitForJobs(std::chrono::seconds(60)));
  EXPECT_TRUE(recoveryFiles().empty());
}

// After the "crash", undo walks back through the three edits one by one.
void expectEditsAndUndo(EditorDriver& d) {
  auto pitches = [&] {
    std::vector<int64_t> out;
    for (const Note& n : d.notes()) out.push_back(n.Pitch);
    return out;
  };
  EXPECT_EQ(d.game().page, 4);
  EXPECT_EQ(d.game().proj.Path, "projects/晚风.tvr");
  EXPECT_EQ(pitches(), (std::vector<int64_t>{62, 61}));
  EXPECT_FALSE(d.draw().TextsEqual("未保存").empty());
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(pitches(), (std::vector<int64_t>{62, 62}));
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(pitches(), (std::vector<int64_t>{61, 62}));
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(pitches(), (std::vector<int64_t>{60, 62}));
  EXPECT_TRUE(d.draw().TextsEqual("未保存").empty());  // back at what the file holds
  d.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(d.game().notice, "没有可撤销的操作");
}

TEST(Recovery, AfterACrashTheHomePageOffersItAndRestoresNotesAndUndo) {
  EditedSong s;
  s.settle();
  // The "crash": a new editor over the same folder, started as the program starts.
  EditorDriver after;
  after.game().page = 0;
  PrepareGame(after.game(), [](const char*) { return std::string(); });
  ASSERT_EQ(after.game().recoveryOffers.size(), 1u);
  platform::RecordingCanvas c = after.draw();
  EXPECT_EQ(c.TextsEqual("「晚风」有未保存的修改").size(), 1u);
  EXPECT_EQ(c.TextsEqual("恢复未保存的修改").size(), 1u);
  after.click(252 + 420 + 20, 20 + 20);
  expectEditsAndUndo(after);
}

TEST(Recovery, OpeningTheProjectOffersItsNewerRecovery) {
  EditedSong s;
  s.settle();
  // Choosing the saved version opens the file as it is and leaves the recovery alone.
  EditorDriver other;
  other.game().openProjectFile("projects/晚风.tvr");
  ASSERT_TRUE(other.game().ask.open);
  EXPECT_EQ(other.game().ask.answers[0], "恢复未保存的修改");
  EXPECT_NE(other.game().ask.message.find("自动保存的未保存修改"), std::string::npos);
  other.key(Key::Tab);
  other.key(Key::Enter);
  EXPECT_EQ(other.notes()[0].Pitch, 60);
  ASSERT_TRUE(waitForJobs(std::chrono::seconds(60)));
  EXPECT_EQ(recoveryFiles().size(), 1u);

  EditorDriver after;
  after.game().openProjectFile("projects/晚风.tvr");
  ASSERT_TRUE(after.game().ask.open);
  after.key(Key::Enter);
  expectEditsAndUndo(after);
}

TEST(Recovery, AProjectNeverSavedComesBackAndSavesAsANewFile) {
  WorkDir work;
  {
    EditorDriver d;
    d.game().page = 1;
    d.game().newProjName = "新曲";
    d.click(330 + 75, 400 + 21);  // 创建工程
    ASSERT_EQ(d.game().page, 4);
    for (auto n : {EditorDriver::note(64, 0, 1, "a"), EditorDriver::note(65, 1, 1, "i")}) {
      d.game().pushHistory();
      d.notes().push_back(n);
      d.tick();
    }
    d.advance(std::chrono::seconds(3));
    d.tick();
    ASSERT_TRUE(waitForJobs(std::chrono::seconds(60)));
  }
  EditorDriver after;
  after.game().page = 0;
  PrepareGame(after.game(), [](const char*) { return std::string(); });
  ASSERT_EQ(after.game().recoveryOffers.size(), 1u);
  EXPECT_EQ(after.draw().TextsEqual("「新曲」有未保存的修改").size(), 1u);
  after.click(252 + 420 + 20, 20 + 20);
  EXPECT_EQ(after.game().proj.Name, "新曲");
  EXPECT_EQ(after.game().proj.Path, "");
  EXPECT_EQ(after.notes().size(), 2u);
  after.key(Key::Z, {Key::LeftCtrl});
  EXPECT_EQ(after.notes().size(), 1u);
  after.key(Key::Y, {Key::LeftCtrl});
  after.key(Key::S, {Key::LeftCtrl});
  EXPECT_EQ(after.game().notice, "已保存到 projects/新曲.tvr");
  Result<Project> saved = LoadProject("projects/新曲.tvr");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Notes.size(), 2u);
  ASSERT_TRUE(waitForJobs(std::chrono::seconds(60)));
  EXPECT_TRUE(recoveryFiles().empty());
}

TEST(Recovery, ADamagedFileIsReportedAndLeftInPlace) {
  WorkDir work;
  EditorDriver d;
  fs::create_directories(recoveryDir());
  fs::path torn = fs::path(recoveryDir()) / "晚风-1-2-0.tvrecovery";
  ::tv::test::WriteFile(torn, "TVRECOV2\x05");
  d.game().scanRecoveries();
  EXPECT_TRUE(d.game().recoveryOffers.empty());
  EXPECT_EQ(d.game().notice, "有 1 个恢复文件已损坏，已保留在 projects/.recovery");
  EXPECT_TRUE(fs::exists(torn));
}

}  // namespace
}  // namespace tv::editor::test
