/*
 * Runs PrepareGame on a fresh Game with an environment held in a map, then checks the state each
 * start-up hook leaves behind. LaunchEditor is never called, so these tests open no window through
 * it. The hooks build on one another: the page is set first, then the demo notes or an opened
 * project, and selections are checked against the notes present by then.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/project_file.h"
#include "editor/launch.h"
#include "support/temp_dir.h"

namespace tv::editor {
namespace {

// The reader owns the moved map, so it stays valid after this call returns. A name not in the map
// reads as empty, just as ReadEnv reports an unset variable.
EnvReader envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

TEST(Launch, DemoNotesOnTheHomePage) {
  auto game = NewGame();
  PrepareGame(*game, envOf({}));
  EXPECT_EQ(game->page, 0);
  ASSERT_EQ(game->proj.Notes.size(), 5u);
  const char* lyrics[] = {"ka", "ze", "no", "u", "ta"};
  const int64_t pitches[] = {60, 62, 64, 65, 67};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(game->proj.Notes[i].Lyric, lyrics[i]);
    EXPECT_EQ(game->proj.Notes[i].Pitch, pitches[i]);
    EXPECT_EQ(game->proj.Notes[i].Beat, static_cast<double>(i));
  }
  EXPECT_EQ(game->proj.Notes[4].Length, 2);
  EXPECT_EQ(game->proj.CurTrack().Name, "音轨 1");
  EXPECT_EQ(game->selected, -1);
  EXPECT_FALSE(game->editingLyric);
  EXPECT_FALSE(game->history.CanUndo(&game->proj));
}

TEST(Launch, PageHook) {
  // "8" and "-1" parse but fall outside 0 to 7, and " 3" fails on its space, so the page stays 0.
  struct Case {
    const char* value;
    int page;
  } cases[] = {{"7", 7}, {"4", 4}, {"0", 0}, {"8", 0}, {"-1", 0}, {"x", 0}, {" 3", 0}, {"", 0}};
  for (const Case& c : cases) {
    auto game = NewGame();
    PrepareGame(*game, envOf({{"TOLVARINE_PAGE", c.value}}));
    EXPECT_EQ(game->page, c.page) << "'" << c.value << "'";
  }
}

TEST(Launch, SelectionHooks) {
  // Five demo notes make 0 to 4 valid. In " 1,x,3,9" the pieces are trimmed, x and 9 are dropped,
  // and the last valid index, 3, becomes the selected one. A non-empty MULTI clears the set before
  // parsing, so "x" leaves SEL's 2 selected with an empty set.
  struct Case {
    std::map<std::string, std::string> env;
    int selected;
    std::set<int> selSet;
  } cases[] = {
      {{{"TOLVARINE_SEL", "4"}}, 4, {4}},
      {{{"TOLVARINE_SEL", "5"}}, -1, {}},
      {{{"TOLVARINE_SEL", "-1"}}, -1, {}},
      {{{"TOLVARINE_MULTI", " 1,x,3,9"}}, 3, {1, 3}},
      {{{"TOLVARINE_MULTI", "2, 0 ,"}}, 0, {0, 2}},
      {{{"TOLVARINE_SEL", "2"}, {"TOLVARINE_MULTI", "x"}}, 2, {}},
  };
  for (const Case& c : cases) {
    auto game = NewGame();
    PrepareGame(*game, envOf(c.env));
    EXPECT_EQ(game->selected, c.selected);
    EXPECT_EQ(game->selSet, c.selSet);
  }
}

TEST(Launch, EditLyricHookOpensTheBoxOnTheFirstNote) {
  auto game = NewGame();
  PrepareGame(*game, envOf({{"TOLVARINE_EDITLYRIC", "1"}, {"TOLVARINE_PAGE", "4"}}));
  EXPECT_TRUE(game->editingLyric);
  EXPECT_EQ(game->lyricNote, 0);
  EXPECT_EQ(game->lyricBuf, "ka");
  EXPECT_EQ(game->selected, 0);
  EXPECT_EQ(game->dragMode, 0);
  EXPECT_FALSE(game->playing);
}

TEST(Launch, OpenHook) {
  test::TempDir dir;
  auto game = NewGame();
  // A failed load leaves the demo notes and the page hook's choice in place.
  PrepareGame(*game, envOf({{"TOLVARINE_OPEN", dir / "missing.tvr"}, {"TOLVARINE_PAGE", "2"}}));
  EXPECT_EQ(game->page, 2);
  EXPECT_EQ(game->proj.Notes.size(), 5u);

  Project p = NewProject();
  p.Name = "晴天";
  Note n;
  n.Pitch = 70;
  n.Beat = 2;
  n.Length = 1;
  n.Lyric = "la";
  p.Notes = {n};
  p.syncActive();
  std::string path = dir / "song.tvr";
  ASSERT_TRUE(SaveProject(p, path).has_value());
  game = NewGame();
  PrepareGame(*game, envOf({{"TOLVARINE_OPEN", path}, {"TOLVARINE_SEL", "0"}}));
  // Opening a project moves to page 4 by itself.
  EXPECT_EQ(game->page, 4);
  EXPECT_EQ(game->proj.Name, "晴天");
  EXPECT_EQ(game->proj.Path, path);
  ASSERT_EQ(game->proj.Notes.size(), 1u);
  EXPECT_EQ(game->proj.Notes[0].Lyric, "la");
  EXPECT_EQ(game->selected, 0);  // the selection hook applies to the opened project
  EXPECT_FALSE(game->history.CanUndo(&game->proj));
}

}  // namespace
}  // namespace tv::editor
