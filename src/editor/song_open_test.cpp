// Songs of other programs in the editor: listed on the open-project page, opened from it or by
// a drop as new unsaved projects, and exported from the export button's menu.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/project_file.h"
#include "editor/launch.h"
#include "editor/page_fixture.h"
#include "editor/test_driver.h"
#include "songio/song_file.h"
#include "songio/song_fixtures.h"
#include "songio/song_list.h"

namespace tv::editor::test {
namespace {

namespace fs = std::filesystem;
using platform::RecordingCanvas;

// Card i of the open-project page, pressed near its top left.
void clickCard(EditorDriver& d, int i) {
  d.click(162 + (i % 2) * 436 + 40, 136 + (i / 2) * 104 + 40);
}

int cardOf(const std::string& path) {
  std::vector<ProjectEntry> list = ListSongs();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Path == path) return static_cast<int>(i);
  }
  return -1;
}

TEST(SongOpen, OpenPageListsMidiAndMusicXMLBesideProjectsAndOpensThemUnsaved) {
  WorkDir work;
  EditorDriver d;
  Project p = NewProject();
  p.Notes = {EditorDriver::note(60, 0, 1, "a")};
  ASSERT_TRUE(SaveProject(p, "projects/mine.tvr"));
  ::tv::test::MakeMidoSongs(work / "projects");
  fs::copy_file(::tv::test::SongFixture("two_parts.mxl"), work / "projects/score.mxl");
  fs::remove(work / "projects/text_lyrics.mid");
  d.game().page = 2;
  RecordingCanvas c = d.draw();
  EXPECT_EQ(c.TextsEqual("工程列表（4）").size(), 1u);
  EXPECT_EQ(c.TextsEqual("MIDI").size(), 2u);
  EXPECT_EQ(c.TextsEqual("MusicXML").size(), 1u);
  EXPECT_EQ(c.TextsEqual("TOLVARINE").size(), 1u);
  EXPECT_EQ(c.TextsEqual("春の歌（MIDI）").size(), 1u);
  EXPECT_EQ(c.TextsEqual("测试曲（MusicXML）").size(), 1u);
  EXPECT_EQ(c.TextsEqual("8 个音符").size(), 1u);
  EXPECT_EQ(c.TextsEqual("15 个音符").size(), 1u);

  const size_t before = ListSongs().size();
  int card = cardOf("projects/format0_channels.mid");
  ASSERT_GE(card, 0);
  clickCard(d, card);
  EXPECT_EQ(d.game().page, 4);
  EXPECT_EQ(d.game().proj.Name, "春の歌");
  EXPECT_EQ(d.game().proj.Path, "");  // new and unsaved: saving never writes the MIDI file
  EXPECT_EQ(d.game().proj.Tracks.size(), 3u);
  EXPECT_EQ(d.notes().size(), 5u);
  EXPECT_EQ(d.notes()[0].Lyric, "さ");
  EXPECT_FALSE(d.game().history.CanUndo(&d.game().proj));
  EXPECT_EQ(d.game().notice, "已导入「春の歌」：3 条音轨，8 个音符（3 条说明见日志）");
  EXPECT_EQ(d.draw().TextsEqual("未保存").size(), 1u);
  EXPECT_EQ(ListSongs().size(), before);  // opening wrote nothing

  // A file that does not import stays on the page with the reason.
  ::tv::test::WriteFile(work / "projects/broken.mid",
                        std::string("MThd\0\0\0\x64\0\1\0\1\0\0", 14));
  d.game().page = 2;
  card = cardOf("projects/broken.mid");
  ASSERT_GE(card, 0);
  ASSERT_LT(card, 8);
  clickCard(d, card);
  // It is reported before anything is asked, and the imported song stays unsaved work.
  EXPECT_FALSE(d.game().ask.open);
  EXPECT_EQ(d.game().page, 2);
  EXPECT_EQ(d.game().notice, "导入失败: MIDI 文件头不完整");
  EXPECT_EQ(d.game().proj.Name, "春の歌");
  EXPECT_TRUE(d.game().hasUnsavedChanges());
}

TEST(SongOpen, AnImportedSongSavedTwiceKeepsBothProjects) {
  WorkDir work;
  EditorDriver d;
  ::tv::test::MakeMidoSongs(work.path());
  d.game().openProjectFile("format1_gbk.mid");
  ASSERT_EQ(d.game().proj.Name, "小歌");
  d.key(Key::S, {Key::LeftCtrl});
  EXPECT_EQ(d.game().notice, "已保存到 projects/小歌.tvr");
  const std::string first = ::tv::test::ReadFile(work / "projects/小歌.tvr");
  // The same song again, edited: its first save must not take the first project's file.
  d.game().openProjectFile("format1_gbk.mid");
  d.game().proj.Notes[0].Pitch = 61;
  d.key(Key::S, {Key::LeftCtrl});
  EXPECT_EQ(d.game().notice, "已保存到 projects/小歌-2.tvr");
  EXPECT_EQ(::tv::test::ReadFile(work / "projects/小歌.tvr"), first);
  Result<Project> second = LoadProject("projects/小歌-2.tvr");
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->Tracks[0].Notes[0].Pitch, 61);
  d.key(Key::S, {Key::LeftCtrl});  // from now on it saves to its own file
  EXPECT_EQ(d.game().notice, "已保存到 projects/小歌-2.tvr");
}

TEST(SongOpen, ADroppedScoreOpensAsANewProject) {
  WorkDir work;
  EditorDriver d;
  d.game().page = 0;
  d.input().Drop(::tv::test::SongFixture("two_parts.musicxml").string());
  d.tick();
  EXPECT_EQ(d.game().page, 4);
  EXPECT_EQ(d.game().proj.Name, "测试曲");
  EXPECT_EQ(d.game().proj.Tracks.size(), 3u);
  EXPECT_EQ(d.game().proj.Path, "");
  EXPECT_TRUE(d.game().lastDrop.empty());  // nothing went to the bank installer
}

TEST(SongOpen, AScoreNamedAtStartOpensAsANewProject) {
  auto game = NewGame();
  const std::string path = ::tv::test::SongFixture("two_parts.mxl").string();
  PrepareGame(*game, [&](const char* name) {
    return std::string_view(name) == "TOLVARINE_OPEN" ? path : std::string();
  });
  EXPECT_EQ(game->page, 4);
  EXPECT_EQ(game->proj.Name, "测试曲");
  EXPECT_EQ(game->proj.Path, "");
  EXPECT_EQ(game->proj.Tracks.size(), 3u);
}

TEST(SongOpen, ExportMenuWritesMidiAndUstThatImportBack) {
  WorkDir work;
  EditorDriver d;
  d.game().proj.Name = "晴天";
  const double px = d.game().toolbarButtonsX();
  d.click(static_cast<int>(px + 202), 25);  // the arrow
  ASSERT_TRUE(d.game().exportMenu);
  RecordingCanvas c = d.draw();
  for (const char* item : {"导出 WAV 音频", "导出 MIDI 文件", "导出 UST 文件"})
    EXPECT_EQ(c.TextsEqual(item).size(), 1u) << item;

  struct Case {
    int item;
    const char* file;
    const char* notice;
  } cases[] = {{1, "exports/晴天.mid", "已导出 MIDI → exports/晴天.mid"},
               {2, "exports/晴天.ust", "已导出 UST → exports/晴天.ust"}};
  for (const Case& k : cases) {
    if (!d.game().exportMenu) d.click(static_cast<int>(px + 202), 25);
    Rect r = d.game().exportMenuItemRect(k.item);
    d.click(static_cast<int>(r.x + 20), static_cast<int>(r.y + 10));
    EXPECT_FALSE(d.game().exportMenu);
    EXPECT_EQ(d.game().notice, k.notice);
    Result<ImportedSong> back = ImportSong(k.file);
    ASSERT_TRUE(back) << back.error().text();
    ASSERT_EQ(back->project.Notes.size(), d.notes().size());
    for (size_t i = 0; i < d.notes().size(); ++i) {
      EXPECT_EQ(back->project.Notes[i].Pitch, d.notes()[i].Pitch);
      EXPECT_EQ(back->project.Notes[i].Beat, d.notes()[i].Beat);
      EXPECT_EQ(back->project.Notes[i].Length, d.notes()[i].Length);
      EXPECT_EQ(back->project.Notes[i].Lyric, d.notes()[i].Lyric);
    }
  }
  // A press outside the open menu only closes it.
  d.click(static_cast<int>(px + 202), 25);
  d.click(600, 400);
  EXPECT_FALSE(d.game().exportMenu);
  EXPECT_EQ(d.notes().size(), 5u);

  // With a new empty track active, the song in the other track is still exported.
  d.game().proj.AddTrack("空", "");
  ASSERT_TRUE(d.notes().empty());
  d.click(static_cast<int>(px + 202), 25);
  Rect midi = d.game().exportMenuItemRect(1);
  d.click(static_cast<int>(midi.x + 20), static_cast<int>(midi.y + 10));
  EXPECT_EQ(d.game().notice, "已导出 MIDI → exports/晴天.mid");
  Result<ImportedSong> back = ImportSong("exports/晴天.mid");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->project.Notes.size(), 5u);
}

}  // namespace
}  // namespace tv::editor::test
