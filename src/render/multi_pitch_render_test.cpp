// A bank recorded at three pitches, tied together by prefix.map: each note of a melody that
// spans them is sung from the recording nearest its pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "audio/wav.h"
#include "bank/voicebank.h"
#include "render/bank_render.h"
#include "render/params.h"
#include "support/audio_measure.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// A synthetic sung vowel: ten harmonics of hz falling off as 1/k, one second long.
std::vector<double> vowel(double hz) {
  std::vector<double> x(44100);
  for (size_t i = 0; i < x.size(); ++i) {
    for (int k = 1; k <= 10; ++k)
      x[i] += 0.3 / k * std::sin(2 * std::numbers::pi * k * hz * i / 44100);
  }
  return x;
}

struct PitchFolder {
  const char* name;
  int midi;
};
constexpr PitchFolder kFolders[] = {{"A3", 57}, {"C4", 60}, {"E4", 64}};

// Folders A3, C4 and E4 hold the same syllable recorded at their pitch, aliased "かA3" and so
// on; prefix.map sends every note from C1 to B7 to the nearest folder.
fs::path writeThreePitchBank(const fs::path& dir) {
  for (const PitchFolder& f : kFolders) {
    fs::create_directories(dir / f.name);
    EXPECT_TRUE(WriteWAVFloat(dir / f.name / "ka.wav", vowel(midiToHz(f.midi)), 44100));
    test::WriteFile(dir / f.name / "oto.ini", std::string("ka.wav=か") + f.name + ",0,0,0,0,0\n");
  }
  static const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  std::string map;
  for (int midi = 24; midi <= 107; ++midi) {
    const PitchFolder* nearest = &kFolders[0];
    for (const PitchFolder& f : kFolders) {
      if (std::abs(f.midi - midi) < std::abs(nearest->midi - midi)) nearest = &f;
    }
    map += std::string(kNames[midi % 12]) + std::to_string(midi / 12 - 1) + "\t\t" + nearest->name +
           "\r\n";
  }
  test::WriteFile(dir / "prefix.map", map);
  return dir;
}

TEST(MultiPitchRender, EachNoteSingsFromTheNearestPitchFolder) {
  setenv("TOLVARINE_WORLD", "off", 1);
  test::TempDir tmp;
  auto loaded = LoadVoicebank(writeThreePitchBank(tmp.path() / "bank").string());
  ASSERT_TRUE(loaded) << loaded.error().text();
  Voicebank& vb = **loaded;
  EXPECT_EQ(vb.Dir, (tmp.path() / "bank").string());
  EXPECT_EQ(vb.Entries.size(), 3u);

  struct Want {
    int midi;
    const char* alias;
  } melody[] = {{56, "かA3"}, {58, "かA3"}, {61, "かC4"}, {63, "かE4"}, {66, "かE4"}};
  Project p = NewProject();
  for (size_t i = 0; i < std::size(melody); ++i) {
    p.Notes.push_back(MakeNote(melody[i].midi, 2.0 * static_cast<double>(i), 2, "ka"));
  }
  setenv("TOLVARINE_DBG", "1", 1);
  testing::internal::CaptureStderr();
  std::vector<double> x = test::LeftChannel(SynthesizeWithBank(p, vb));
  std::string log = testing::internal::GetCapturedStderr();
  unsetenv("TOLVARINE_DBG");
  unsetenv("TOLVARINE_WORLD");

  EXPECT_NE(log.find("音高前缀(prefix.map): 命中 5 次"), std::string::npos) << log;
  EXPECT_EQ(vb.PrefixHits(), 5);
  size_t at = 0;
  for (size_t i = 0; i < std::size(melody); ++i) {
    std::string line = std::string("-> alias=\"") + melody[i].alias + "\"";
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << "note " << i << " should use " << melody[i].alias << "\n"
                                     << log;
    ++at;
    const double start = 1.0 * static_cast<double>(i);
    double f = test::MedianF0(x, start, start + 1);
    EXPECT_LT(std::abs(test::Cents(f, midiToHz(melody[i].midi))), 30)
        << "note " << i << " sang " << f << " Hz";
  }
}

}  // namespace
}  // namespace tv
