#include "core/history.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

// A project whose state is named by one lyric.
Project state(const std::string& name) {
  Project p = NewProject();
  Note n;
  n.Pitch = 60;
  n.Length = 1;
  n.Lyric = name;
  p.Notes = {n};
  return p;
}

std::string nameOf(const Project& p) { return p.Notes.empty() ? "" : p.Notes[0].Lyric; }

TEST(HistoryTest, WorkedSequence) {
  History h(100);
  Project live = state("A");
  h.Reset(&live);
  EXPECT_EQ(h.Depth(), 0);
  EXPECT_FALSE(h.CanUndo(&live));

  h.Push(&live);
  live.Notes[0].Lyric = "B";
  EXPECT_EQ(h.Depth(), 1);
  EXPECT_TRUE(h.CanUndo(&live));   // an edit since the snapshot can be undone
  EXPECT_FALSE(h.CanRedo(&live));

  h.Push(&live);
  live.Notes[0].Lyric = "C";
  EXPECT_EQ(h.Depth(), 2);

  std::optional<Project> u = h.Undo(&live);  // records C, steps back to B
  ASSERT_TRUE(u);
  EXPECT_EQ(nameOf(*u), "B");
  EXPECT_EQ(h.Depth(), 3);
  live = *u;
  EXPECT_TRUE(h.CanRedo(&live));

  u = h.Undo(&live);
  ASSERT_TRUE(u);
  EXPECT_EQ(nameOf(*u), "A");
  live = *u;
  EXPECT_FALSE(h.CanUndo(&live));
  EXPECT_FALSE(h.Undo(&live));

  std::optional<Project> r = h.Redo(&live);
  ASSERT_TRUE(r);
  EXPECT_EQ(nameOf(*r), "B");
  live = *r;

  h.Push(&live);  // B is already recorded at the position; C is dropped
  EXPECT_EQ(h.Depth(), 2);
  live.Notes[0].Lyric = "D";
  EXPECT_FALSE(h.CanRedo(&live));
  EXPECT_TRUE(h.CanUndo(&live));
}

TEST(HistoryTest, RecordingRules) {
  History h(100);
  Project p = state("A");
  h.Push(&p);
  h.Push(&p);
  EXPECT_EQ(h.Depth(), 1);  // same state once
  h.Push(nullptr);
  EXPECT_EQ(h.Depth(), 1);

  History empty(100);
  Project live = state("X");
  EXPECT_FALSE(empty.Undo(&live));
  EXPECT_EQ(empty.Depth(), 1);  // the live state was recorded
  EXPECT_FALSE(empty.CanUndo(&live));
  EXPECT_FALSE(empty.Redo(nullptr));

  History capped(3);
  for (const char* s : {"1", "2", "3", "4", "5"}) {
    Project q = state(s);
    capped.Push(&q);
  }
  EXPECT_EQ(capped.Depth(), 3);
  Project five = state("5");
  std::optional<Project> back = capped.Undo(&five);
  ASSERT_TRUE(back);
  EXPECT_EQ(nameOf(*back), "4");
  back = capped.Undo(&*back);
  ASSERT_TRUE(back);
  EXPECT_EQ(nameOf(*back), "3");
  EXPECT_FALSE(capped.Undo(&*back));
}

TEST(HistoryTest, AnEditAfterUndoDropsTheRedoEntries) {
  History h(100);
  Project live = state("A");
  h.Push(&live);
  live.Notes[0].Lyric = "B";
  h.Push(&live);
  live.Notes[0].Lyric = "C";
  live = *h.Undo(&live);  // B
  live.Notes[0].Lyric = "E";
  EXPECT_FALSE(h.Redo(&live));  // E is recorded in place of the redo entry C
  std::optional<Project> u = h.Undo(&live);
  ASSERT_TRUE(u);
  EXPECT_EQ(nameOf(*u), "B");
  std::optional<Project> r = h.Redo(&*u);
  ASSERT_TRUE(r);
  EXPECT_EQ(nameOf(*r), "E");
}

TEST(HistoryTest, SnapshotsAreIndependentCopies) {
  History h(100);
  Project live = state("A");
  live.Notes[0].Pit = {{0, 1}};
  const uint64_t fpA = live.Fingerprint();
  h.Push(&live);
  live.Notes[0].Pit[0].Off = 3;  // editing the live project never reaches the snapshot
  std::optional<Project> u = h.Undo(&live);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Notes[0].Pit[0].Off, 1);
  Project unchanged = u->Clone();
  u->Notes[0].Pit[0].Off = 7;  // nor does editing a returned copy
  std::optional<Project> r = h.Redo(&unchanged);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Notes[0].Pit[0].Off, 3);
  std::optional<Project> again = h.Undo(&*r);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Notes[0].Pit[0].Off, 1);
  EXPECT_EQ(again->Fingerprint(), fpA);
}

}  // namespace
}  // namespace tv
