/*
 * Exercises the rule that a Project's Notes is a working copy of the active track's notes, while
 * Tracks holds the stored lists. Edits go into Notes and reach Tracks when a track switch, an
 * added track or a clone synchronises them. Several tests therefore leave Notes ahead of its track
 * on purpose and check which of the two lists an operation reads. The abc fixture gives each note
 * its track's name as lyric, so the lyrics alone tell whose notes were loaded.
 */
#include "core/model.h"

#include <gtest/gtest.h>

#include <limits>

namespace tv {
namespace {

// Pitch comes last with a default because few tests look at it; note(0, 1, "x") is a one-beat note
// at beat 0 with pitch 60.
Note note(double beat, double len, const std::string& lyric, int64_t pitch = 60) {
  Note n;
  n.Pitch = pitch;
  n.Beat = beat;
  n.Length = len;
  n.Lyric = lyric;
  return n;
}

std::vector<std::string> lyrics(const std::vector<Note>& notes) {
  std::vector<std::string> out;
  for (const Note& n : notes) out.push_back(n.Lyric);
  return out;
}

std::vector<std::string> trackNames(const Project& p) {
  std::vector<std::string> out;
  for (const Track& t : p.Tracks) out.push_back(t.Name);
  return out;
}

// Three tracks A, B, C; each holds one note whose lyric is the track name.
Project abc(int64_t active) {
  Project p = NewProject();
  // Without this the default track would sit at index 0 and push A, B and C up by one.
  p.Tracks.clear();
  for (const char* name : {"A", "B", "C"}) {
    Track& t = p.Tracks.emplace_back();
    t.Name = name;
    t.Notes = {note(0, 1, name)};
  }
  // Active is set by hand, so loadActive has to follow and fill Notes from that track. SwitchTrack
  // would not do here: it stores the working list first, and the empty one from NewProject would
  // wipe A's note.
  p.Active = active;
  p.loadActive();
  return p;
}

TEST(ModelTest, NewProjectHasOneDefaultTrack) {
  Project p = NewProject();
  EXPECT_EQ(p.Name, "未命名工程");
  EXPECT_EQ(p.Tempo, 120);
  ASSERT_EQ(p.Tracks.size(), 1u);
  EXPECT_EQ(p.Tracks[0].Name, "音轨 1");
  EXPECT_EQ(p.Tracks[0].Singer, "");
  EXPECT_FALSE(p.Tracks[0].Muted);
  EXPECT_EQ(p.Active, 0);
  EXPECT_TRUE(p.Notes.empty());
  EXPECT_TRUE(p.Path.empty());
}

TEST(ModelTest, MissingOrOutOfRangeTracksAreRepaired) {
  // With no tracks at all, Active 3 points nowhere; loadActive adds the default track and returns
  // Active to 0.
  Project empty;
  empty.Active = 3;
  empty.loadActive();
  ASSERT_EQ(trackNames(empty), std::vector<std::string>{"音轨 1"});
  EXPECT_EQ(empty.Active, 0);
  EXPECT_TRUE(empty.Notes.empty());

  Project viaCur;
  EXPECT_EQ(viaCur.CurTrack().Name, "音轨 1");

  // Tracks A and B remain while Active is 5. CurTrack falls back to track 0 but does not reload
  // Notes, so edits in the working list survive the repair.
  Project p = abc(1);
  p.Tracks.pop_back();
  p.Active = 5;
  p.Notes = {note(9, 1, "working")};
  EXPECT_EQ(&p.CurTrack(), &p.Tracks[0]);
  EXPECT_EQ(p.Active, 0);
  EXPECT_EQ(lyrics(p.Notes), std::vector<std::string>{"working"});  // untouched

  Project noTracks;
  noTracks.Notes = {note(0, 1, "x")};
  noTracks.syncActive();  // nothing to sync into
  EXPECT_TRUE(noTracks.Tracks.empty());
}

TEST(ModelTest, SwitchTrackStoresAndReloadsTheWorkingList) {
  Project p = abc(0);
  p.Notes.push_back(note(1, 1, "new"));
  // Out-of-range indices and the track that is already active change nothing. Reloading track 0
  // without storing first would drop the note "new", which the last check would catch.
  for (int64_t bad : {-1, 3, 0}) {
    p.SwitchTrack(bad);
    EXPECT_EQ(p.Active, 0);
  }
  p.SwitchTrack(2);
  EXPECT_EQ(p.Active, 2);
  EXPECT_EQ(lyrics(p.Notes), std::vector<std::string>{"C"});
  EXPECT_EQ(lyrics(p.Tracks[0].Notes), (std::vector<std::string>{"A", "new"}));
}

TEST(ModelTest, AddTrackActivatesTheNewEmptyTrack) {
  Project p = abc(1);
  // This note exists only in Notes, so the count of 2 in track 1 further down shows that AddTrack
  // stored the old working list before emptying it.
  p.Notes.push_back(note(2, 1, "b2"));
  EXPECT_EQ(p.AddTrack("音轨 4", "bank"), 3);
  EXPECT_EQ(p.Active, 3);
  EXPECT_TRUE(p.Notes.empty());
  EXPECT_EQ(p.Tracks[3].Singer, "bank");
  EXPECT_EQ(p.Tracks[1].Notes.size(), 2u);

  // Copying a track passes its own name and singer, which the new track moves in memory.
  p.Tracks.shrink_to_fit();
  // With the spare capacity given up, the append has to move the tracks to new storage while the
  // singer argument comes from the old one. The copied singer must still arrive intact.
  p.AddTrack(p.Tracks[3].Name + " 副本", p.Tracks[3].Singer);
  EXPECT_EQ(p.Tracks[4].Singer, "bank");
}

TEST(ModelTest, RemoveTrackKeepsTheActiveTrack) {
  struct Case {
    int64_t active, remove;
    std::vector<std::string> wantTracks;
    int64_t wantActive;
  } cases[] = {
      {1, 0, {"B", "C"}, 0},       // removing an earlier track
      {1, 1, {"A", "C"}, 1},       // the next track takes the index
      {2, 2, {"A", "B"}, 1},       // the last one: the new last becomes active
      {0, 2, {"A", "B"}, 0},       // a later track
      {1, -1, {"A", "B", "C"}, 1},  // out of range
      {1, 3, {"A", "B", "C"}, 1},
  };
  for (const Case& c : cases) {
    Project p = abc(c.active);
    p.RemoveTrack(c.remove);
    EXPECT_EQ(trackNames(p), c.wantTracks) << c.active << " " << c.remove;
    EXPECT_EQ(p.Active, c.wantActive) << c.active << " " << c.remove;
    // A track's only note carries the track's name, so the expected active name is also the
    // expected working list. With track 2 active and removed, Active becomes 1 and Notes must hold
    // B; a stale list fails here even when the index is right.
    EXPECT_EQ(lyrics(p.Notes), std::vector<std::string>{c.wantTracks[c.wantActive]});
  }
  // The last remaining track cannot be removed; the call is ignored.
  Project one = NewProject();
  one.RemoveTrack(0);
  EXPECT_EQ(one.Tracks.size(), 1u);
}

TEST(ModelTest, TrackProjectTakesTheWorkingListForTheActiveTrack) {
  Project p = abc(1);
  p.Path = "x.tvr";
  // TrackProject(1) has to take this note from Notes, since Tracks[1] still holds just B. Index 2
  // is read from its stored list, and indices outside 0 to 2 give an empty result.
  p.Notes.push_back(note(3, 1, "unsynced"));
  auto active = p.TrackProject(1);
  ASSERT_TRUE(active);
  EXPECT_EQ(lyrics(active->Notes), (std::vector<std::string>{"B", "unsynced"}));
  EXPECT_TRUE(active->Tracks.empty());
  EXPECT_TRUE(active->Path.empty());
  EXPECT_EQ(active->Tempo, p.Tempo);
  auto other = p.TrackProject(2);
  ASSERT_TRUE(other);
  EXPECT_EQ(lyrics(other->Notes), std::vector<std::string>{"C"});
  EXPECT_FALSE(p.TrackProject(3));
  EXPECT_FALSE(p.TrackProject(-1));
}

TEST(ModelTest, SortIsStableByBeat) {
  Project p = NewProject();
  // Equal beats keep their insertion order: y stays before z at beat 1, and x before v at beat 2.
  p.Notes = {note(2, 1, "x"), note(1, 1, "y"), note(1, 1, "z"), note(0.5, 1, "w"),
             note(2, 1, "v")};
  p.Sort();
  EXPECT_EQ(lyrics(p.Notes), (std::vector<std::string>{"w", "y", "z", "x", "v"}));
}

TEST(ModelTest, DurationCoversEveryTrackAndTheWorkingList) {
  Project p = NewProject();
  EXPECT_EQ(p.Duration(), 0);
  // A tempo of 0 counts as 120, so a beat lasts 60 / 120 = 0.5 s, and the note ending at beat 2 +
  // 2 = 4 gives 2 s.
  p.Tempo = 0;
  p.Notes = {note(2, 2, "a")};
  EXPECT_DOUBLE_EQ(p.SecondsPerBeat(), 0.5);
  EXPECT_DOUBLE_EQ(p.Duration(), 2);
  // AddTrack stores note "a" in track 0 and makes the new track active. At tempo 60 a beat lasts 1
  // s; the working list ends at beat 1 and track 0 at beat 4, so the longest gives 4 s.
  p.AddTrack("t2", "");
  p.Tempo = 60;
  p.Notes = {note(0, 1, "b")};
  p.Tracks[1].Notes.clear();  // working list ahead of the track's own list
  EXPECT_DOUBLE_EQ(p.Duration(), 4);
}

TEST(ModelTest, FingerprintFollowsTheEditableContent) {
  Project base = abc(0);
  base.Notes[0].Pit = {{0.1, 2}};
  const uint64_t fp = base.Fingerprint();
  // The two projects differ only in the bend point, so bends must count.
  EXPECT_EQ(abc(0).Fingerprint() == fp, false);

  // The rows marked false show what the hash leaves out: a shift too small to change the beat in
  // whole thousandths, the active index, the path, and notes held in Tracks instead of the working
  // list.
  struct Case {
    const char* what;
    void (*edit)(Project&);
    bool changes;
  } cases[] = {
      {"beat moved by less than 0.001", [](Project& p) { p.Notes[0].Beat += 0.0004; }, false},
      {"beat moved", [](Project& p) { p.Notes[0].Beat += 0.01; }, true},
      {"lyric", [](Project& p) { p.Notes[0].Lyric = "a"; }, true},
      {"pitch", [](Project& p) { p.Notes[0].Pitch = 61; }, true},
      {"bend offset", [](Project& p) { p.Notes[0].Pit[0].Off = 2.5; }, true},
      {"mute", [](Project& p) { p.Tracks[2].Muted = true; }, true},
      {"singer", [](Project& p) { p.Tracks[1].Singer = "s"; }, true},
      {"tempo", [](Project& p) { p.Tempo = 121; }, true},
      {"name", [](Project& p) { p.Name = "other"; }, true},
      {"active index", [](Project& p) { p.Active = 2; }, false},
      {"path", [](Project& p) { p.Path = "a.tvr"; }, false},
      {"non-active track's notes", [](Project& p) { p.Tracks[1].Notes.clear(); }, false},
  };
  for (const Case& c : cases) {
    Project p = base;
    c.edit(p);
    EXPECT_EQ(p.Fingerprint() != fp, c.changes) << c.what;
  }
}

TEST(ModelTest, FingerprintOfAKnownProject) {
  // Worked by hand from the hash's definition: one note, one track, tempo, name.
  Project p;
  p.Name = "a";
  p.Tempo = 1;
  p.Tracks.emplace_back().Name = "t";
  p.Tracks[0].Muted = true;
  p.Notes = {note(0, 0.001, "b", 1)};
  const uint64_t P = 0x100000001B3ULL;
  uint64_t h = 0xCBF29CE484222325ULL;
  // Pitch 1, beat 0 and length 0.001 enter as 1, 0 and 1, because times are scaled by 1000; 0xFFFF
  // follows the lyric. The track then adds its name and 1 for muted, and tempo 1 enters as 100.
  // The empty singer adds no step.
  for (uint64_t v : {uint64_t(1), uint64_t(0), uint64_t(1), uint64_t('b'), uint64_t(0xFFFF)}) h = (h ^ v) * P;
  h = (h ^ 't') * P;
  h = (h ^ 1) * P;
  h = (h ^ 100) * P;
  h = (h ^ 'a') * P;
  EXPECT_EQ(p.Fingerprint(), h);

  Project odd = p;
  // Converting NaN or 1e300 straight to an integer is undefined behaviour in C++. The call only
  // has to return; no particular value is expected.
  odd.Tempo = std::numeric_limits<double>::quiet_NaN();
  odd.Notes[0].Beat = 1e300;
  (void)odd.Fingerprint();  // defined for values no project holds
}

TEST(ModelTest, CloneSharesNothingAndSyncsTheSource) {
  Project p = abc(1);
  p.Path = "song.tvr";
  // Held only in Notes until Clone synchronises, which is why cloning changes the source's stored
  // track as well.
  p.Notes.push_back(note(1, 1, "late", 62));
  p.Notes.back().Pit = {{0, 1}, {0.2, -1}};
  Project c = p.Clone();
  EXPECT_EQ(p.Tracks[1].Notes.size(), 2u);  // the source was synchronised
  EXPECT_EQ(c.Path, "song.tvr");
  EXPECT_EQ(c.Active, 1);
  EXPECT_EQ(c.Fingerprint(), p.Fingerprint());
  EXPECT_EQ(lyrics(c.Notes), (std::vector<std::string>{"B", "late"}));

  // One change at each depth: a bend point in the working list, a note in a stored track, and a
  // track's flag. Sharing at any of these levels would show up in p.
  c.Notes[1].Pit[0].Off = 5;
  c.Tracks[0].Notes[0].Lyric = "changed";
  c.Tracks[2].Muted = true;
  EXPECT_EQ(p.Notes[1].Pit[0].Off, 1);
  EXPECT_EQ(p.Tracks[0].Notes[0].Lyric, "A");
  EXPECT_FALSE(p.Tracks[2].Muted);
}

}  // namespace
}  // namespace tv
