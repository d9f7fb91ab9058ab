#include "core/recovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace tv {
namespace {

// A song of n notes on two tracks, one note with a hand-drawn bend, one marked unsure, and a
// second track with its mixer moved.
Project song(int n) {
  Project p = NewProject();
  p.Name = "夏日 <1>";
  p.Tempo = 132.5;
  for (int i = 0; i < n; ++i) p.Notes.push_back(MakeNote(60 + i % 12, i * 0.5, 0.5, "la"));
  if (!p.Notes.empty()) p.Notes[0].Pit = {{0, -1.5}, {0.1, 0.25}};
  p.AddTrack("和声", "voicebanks/小铃");
  p.Notes = {MakeNote(72, 0, 2, "a")};
  p.Notes[0].Unsure = true;
  p.Tracks[1].Muted = true;
  p.Tracks[1].Solo = true;
  p.Tracks[1].VolumeDb = -7.5;
  p.Tracks[1].Pan = 0.25;
  p.SwitchTrack(0);
  return p;
}

// Sum of everything that distinguishes two states, beyond the fingerprint.
void expectSame(const Project& a, const Project& b) {
  EXPECT_EQ(a.Fingerprint(), b.Fingerprint());
  ASSERT_EQ(a.Tracks.size(), b.Tracks.size());
  EXPECT_EQ(a.Active, b.Active);
  for (size_t t = 0; t < a.Tracks.size(); ++t) {
    ASSERT_EQ(a.Tracks[t].Notes.size(), b.Tracks[t].Notes.size()) << t;
    EXPECT_EQ(a.Tracks[t].Muted, b.Tracks[t].Muted);
    EXPECT_EQ(a.Tracks[t].Singer, b.Tracks[t].Singer);
    EXPECT_EQ(a.Tracks[t].Solo, b.Tracks[t].Solo);
    EXPECT_EQ(a.Tracks[t].VolumeDb, b.Tracks[t].VolumeDb);
    EXPECT_EQ(a.Tracks[t].Pan, b.Tracks[t].Pan);
    for (size_t k = 0; k < a.Tracks[t].Notes.size(); ++k) {
      const Note &x = a.Tracks[t].Notes[k], &y = b.Tracks[t].Notes[k];
      EXPECT_EQ(x.Pitch, y.Pitch);
      EXPECT_EQ(x.Beat, y.Beat);
      EXPECT_EQ(x.Lyric, y.Lyric);
      EXPECT_EQ(x.Unsure, y.Unsure);
      ASSERT_EQ(x.Pit.size(), y.Pit.size());
      for (size_t q = 0; q < x.Pit.size(); ++q) EXPECT_EQ(x.Pit[q].Off, y.Pit[q].Off);
    }
  }
}

// A state with its history: each step edits one note, adds one or removes one.
RecoveryState editedSong(int notes, int steps) {
  RecoveryState s;
  s.ProjectPath = "projects/夏日.tvr";
  Project p = song(notes);
  for (int i = 0; i < steps; ++i) {
    s.History.push_back(std::make_shared<const Project>(p.Clone()));
    switch (i % 3) {
      case 0:
        p.Notes[static_cast<size_t>(i * 7) % p.Notes.size()].Pitch += 1;
        break;
      case 1:
        p.Notes.insert(p.Notes.begin() + 1, MakeNote(50, 0.25, 0.25, "ne"));
        break;
      default:
        p.Notes.erase(p.Notes.begin() + 2);
        break;
    }
  }
  s.Live = p.Clone();
  s.Pos = steps - 1;
  return s;
}

TEST(RecoveryTest, TheLiveProjectAndEveryHistoryStateComeBack) {
  RecoveryState s = editedSong(40, 12);
  s.History.back() = std::make_shared<const Project>([] {
    Project p = song(3);
    p.AddTrack("第三轨", "");  // a state with another track count
    return p.Clone();
  }());
  // A state that differs from its neighbours only in an unsure mark and a pan.
  s.History[5] = std::make_shared<const Project>([&] {
    Project p = *s.History[5];
    p.Notes[3].Unsure = true;
    p.Tracks[0].Notes[3].Unsure = true;
    p.Tracks[1].Pan = -1;
    return p;
  }());
  Result<RecoveryState> back = DecodeRecovery(EncodeRecovery(s));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->ProjectPath, s.ProjectPath);
  EXPECT_EQ(back->Live.Path, s.ProjectPath);
  EXPECT_EQ(back->Pos, 11);
  expectSame(back->Live, s.Live);
  EXPECT_EQ(back->Live.Notes.size(), s.Live.Tracks[0].Notes.size());  // the working list
  ASSERT_EQ(back->History.size(), s.History.size());
  for (size_t k = 0; k < s.History.size(); ++k) expectSame(*back->History[k], *s.History[k]);

  RecoveryState empty;
  empty.Live = NewProject();
  Result<RecoveryState> none = DecodeRecovery(EncodeRecovery(empty));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->History.empty());
  EXPECT_EQ(none->Pos, -1);
}

TEST(RecoveryTest, EveryTruncationAndEveryFlippedByteIsReportedAsDamage) {
  std::string bytes = EncodeRecovery(editedSong(6, 4));
  for (size_t len = 0; len < bytes.size(); ++len) {
    Result<RecoveryState> r = DecodeRecovery(std::string_view(bytes).substr(0, len));
    ASSERT_FALSE(r) << "length " << len;
    EXPECT_EQ(r.error().text().rfind("恢复文件已损坏: ", 0), 0u) << r.error().text();
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string bad = bytes;
    bad[at] = static_cast<char>(bad[at] ^ 0x20);
    EXPECT_FALSE(DecodeRecovery(bad)) << "byte " << at;
  }
  EXPECT_FALSE(DecodeRecovery(bytes + "x"));
}

TEST(RecoveryTest, FilesAreWrittenWholeListedAndNamedApart) {
  test::TempDir dir;
  std::string a = NewRecoveryFile("夏日/晚风", dir.path().string());
  std::string b = NewRecoveryFile("夏日/晚风", dir.path().string());
  EXPECT_NE(a, b);
  EXPECT_NE(a.find("夏日_晚风-"), std::string::npos);
  ASSERT_TRUE(WriteRecovery(a, editedSong(5, 2)));
  test::WriteFile(b, test::ReadFile(a).substr(0, 20));  // torn
  test::WriteFile(dir.path() / "notes.txt", "not ours");
  std::vector<RecoveryEntry> list = ListRecoveries(dir.path().string());
  ASSERT_EQ(list.size(), 2u);
  for (const RecoveryEntry& e : list) {
    if (e.File == a) {
      EXPECT_TRUE(e.Damage.empty());
      EXPECT_EQ(e.Name, "夏日 <1>");
      EXPECT_EQ(e.ProjectPath, "projects/夏日.tvr");
    } else {
      EXPECT_EQ(e.File, b);
      EXPECT_EQ(e.Damage.rfind("恢复文件已损坏", 0), 0u);
    }
  }
  EXPECT_FALSE(ReadRecovery(dir.path().string()));  // a folder is no recovery file
  // No temporary file is left beside a finished write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(RecoveryTest, TwoHundredStepsOfAThreeThousandNoteSongStaySmall) {
  RecoveryState s = editedSong(3000, 200);
  RecoveryState live = s;
  live.History.clear();
  live.Pos = -1;
  size_t whole = EncodeRecovery(s).size(), projectOnly = EncodeRecovery(live).size();
  // The song itself is ~100 KB; its 200 undo states add only a few hundred bytes each.
  EXPECT_LT(projectOnly, 120'000u);
  EXPECT_LT(whole - projectOnly, 200u * 300);
}

}  // namespace
}  // namespace tv
