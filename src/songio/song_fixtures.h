// Songs for the interchange tests: MIDI files written at test time by Debian's python3-mido
// (another program's writer, not ours) and the score-editor-shaped MusicXML fixtures.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/process.h"
#include "support/temp_dir.h"

namespace tv::test {

inline std::filesystem::path SongFixture(const std::string& name) {
  return SourceDir() / "tests" / "fixtures" / "songio" / name;
}

// Writes format0_channels.mid, format1_gbk.mid and text_lyrics.mid into dir
// (see tests/fixtures/songio/make_mido_songs.py for what each holds).
inline void MakeMidoSongs(const std::filesystem::path& dir) {
  Result<ProcessResult> run =
      RunProcess({"/usr/bin/python3", SongFixture("make_mido_songs.py").string(), dir.string()});
  ASSERT_TRUE(run) << run.error().text();
  ASSERT_TRUE(run->Succeeded()) << "python3-mido (installed by scripts/setup): " << run->err;
}

// One imported note as a test expects it.
struct WantNote {
  int64_t pitch;
  double beat, length;
  const char* lyric;
};

// The track holds exactly these notes, in order.
inline void expectNotes(const Track& t, const std::vector<WantNote>& want) {
  ASSERT_EQ(t.Notes.size(), want.size()) << t.Name;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(t.Name + " note " + std::to_string(i));
    EXPECT_EQ(t.Notes[i].Pitch, want[i].pitch);
    EXPECT_EQ(t.Notes[i].Beat, want[i].beat);
    EXPECT_EQ(t.Notes[i].Length, want[i].length);
    EXPECT_EQ(t.Notes[i].Lyric, want[i].lyric);
  }
}

}  // namespace tv::test
