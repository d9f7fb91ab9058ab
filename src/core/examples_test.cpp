// The example song shipped in examples/, as the README describes it: the UTAU sequence file is
// Shift-JIS with kana lyrics, and the project sings the same melody on two tracks with Chinese
// lyrics that a Mandarin DiffSinger bank can read.
#include <gtest/gtest.h>

#include "core/pinyin.h"
#include "core/project_file.h"
#include "core/text.h"
#include "core/ust.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

const std::filesystem::path kExamples = test::SourceDir() / "examples";

TEST(Examples, TheSequenceFileAndTheProjectSingOneMelody) {
  const std::string ust = (kExamples / "sakura.ust").string();
  ASSERT_FALSE(isValidUTF8(test::ReadFile(ust))) << "the sequence file is meant as Shift-JIS";
  Result<Project> kana = LoadUST(ust);
  ASSERT_TRUE(kana) << kana.error().text();
  Result<Project> hanzi = LoadProject((kExamples / "汐鐘の空.tvr").string());
  ASSERT_TRUE(hanzi) << hanzi.error().text();
  ASSERT_EQ(hanzi->Tracks.size(), 2u);
  EXPECT_EQ(hanzi->Tempo, kana->Tempo);

  const std::vector<Note>& melody = hanzi->Tracks[0].Notes;
  ASSERT_EQ(melody.size(), kana->Notes.size());
  for (size_t i = 0; i < melody.size(); ++i) {
    const Note& k = kana->Notes[i];
    EXPECT_EQ(melody[i].Pitch, k.Pitch) << i;
    EXPECT_DOUBLE_EQ(melody[i].Beat, k.Beat) << i;
    EXPECT_DOUBLE_EQ(melody[i].Length, k.Length) << i;
    const std::vector<char32_t> kanaLyric = DecodeUtf8(k.Lyric);
    ASSERT_EQ(kanaLyric.size(), 1u) << k.Lyric;
    EXPECT_TRUE(kanaLyric[0] >= U'\u3041' && kanaLyric[0] <= U'\u309F') << k.Lyric;
  }
  for (const Track& track : hanzi->Tracks) {
    ASSERT_FALSE(track.Notes.empty()) << track.Name;
    for (const Note& n : track.Notes) {
      EXPECT_TRUE(IsPinyinSyllable(LyricPinyin(n.Lyric))) << track.Name << ": " << n.Lyric;
    }
  }
}

}  // namespace
}  // namespace tv
