// The toolbox's song-to-project job end to end: the card, the file dialog (a stand-in
// program), the stages on the notice line, and the new unsaved project it opens.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "editor/page_fixture.h"
#include "editor/test_driver.h"
#include "editor/toolbox.h"
#include "neural/onnx_runtime.h"
#include "support/fake_dialogs.h"
#include "transcribe/song_test_fixture.h"

namespace tv::editor::test {
namespace {

struct SongJobTest : ::testing::Test {
  bool ort = static_cast<bool>(InitONNX());  // found from the repository, before moving
  WorkDir work;
  ::tv::test::FakeDialogs dialogs;
  EditorDriver d;

  // The song card's centre.
  static int cardY() { return static_cast<int>(toolboxRowYs()[0][2]) + 30; }
  bool cardSays(const std::string& text) {
    d.game().page = 7;
    return !d.draw().TextsEqual(text).empty();
  }
  // Picks file for the song card and ticks until the job is over; the notices seen on the way.
  std::set<std::string> runSong(const std::string& file) {
    dialogs.install("zenity", file, 0);
    d.game().page = 7;
    d.click(300, cardY());
    std::set<std::string> seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    do {
      d.tick();
      seen.insert(d.game().notice);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // No job running first: a result a job posted before it ended is then in its queue.
    } while ((!waitForJobs({}) || d.game().pickedCh->Size() > 0 || d.game().songBusy) &&
             std::chrono::steady_clock::now() < deadline);
    d.tick();
    seen.insert(d.game().notice);
    return seen;
  }
};

TEST_F(SongJobTest, ASongBecomesANewUnsavedProject) {
  ASSERT_TRUE(ort);
  ASSERT_TRUE(cardSays("歌曲转工程"));
  EXPECT_TRUE(cardSays("需要 HTDemucs 和 RMVPE"));  // missing models: the card says which
  ::tv::test::InstallSongModels(work.path(),
                                {.separation = true, .speech = true, .activity = true});
  ::tv::test::WriteSongWav(work / "song.wav", ::tv::test::TwoPhraseMelody(), {.backing = true});
  EXPECT_FALSE(cardSays("需要 HTDemucs 和 RMVPE"));
  d.game().replaceProject(NewProject());  // nothing unsaved: nothing to ask

  const std::set<std::string> seen = runSong((work / "song.wav").string());
  for (const char* stage : {"分离人声…", "检测人声段…", "提取音高…", "识别歌词…"}) {
    EXPECT_TRUE(seen.contains(stage)) << stage;
  }
  EXPECT_EQ(d.game().page, 4);
  EXPECT_FALSE(d.game().ask.open);
  const Project& p = d.game().proj;
  ASSERT_EQ(p.Notes.size(), 7u);
  EXPECT_EQ(p.Name, "song");
  EXPECT_TRUE(p.Path.empty());
  EXPECT_TRUE(d.game().hasUnsavedChanges());
  EXPECT_EQ(p.Notes[0].Lyric, "小");
  EXPECT_TRUE(d.game().notice.starts_with("已生成工程：7 个音符，速度 ")) << d.game().notice;
  // A fresh history: undo has nothing to bring back from the project before.
  d.game().undo();
  EXPECT_EQ(d.game().proj.Notes.size(), 7u);
}

TEST_F(SongJobTest, UnsavedEditsAreAskedAboutAndFailuresLeaveTheProject) {
  ::tv::test::InstallSongModels(work.path(), {.separation = true});
  ::tv::test::WriteFile(work / "broken.wav", "RIFF but nothing a WAV needs");
  const size_t before = d.game().proj.Notes.size();
  runSong((work / "broken.wav").string());
  EXPECT_TRUE(d.game().notice.starts_with("歌曲转工程失败: 读音频失败: ")) << d.game().notice;
  EXPECT_EQ(d.game().proj.Notes.size(), before);

  ::tv::test::WriteSongWav(work / "song.wav", ::tv::test::TwoPhraseMelody(), {});
  d.game().proj.Notes.pop_back();  // an edit not saved
  ASSERT_TRUE(d.game().hasUnsavedChanges());
  runSong((work / "song.wav").string());
  ASSERT_TRUE(d.game().ask.open);
  EXPECT_EQ(d.game().proj.Notes.size(), before - 1);  // nothing replaced before the answer
  d.game().ask.onAnswer(2);                           // 取消
  EXPECT_EQ(d.game().proj.Notes.size(), before - 1);
}

}  // namespace
}  // namespace tv::editor::test
