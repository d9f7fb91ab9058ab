/*
 * Runs SongToProject on recordings the fixture writes to disk and checks the project that comes
 * back. Each test first installs the models it wants, then writes its audio, then transcribes,
 * because the result depends on which models are present. Successful runs are compared with the
 * melody that was sung: pitch, and in some tests timing, lyrics and pitch line too. At 120 BPM a
 * beat lasts 0.5 s, which is how the tests turn the beats they wrote into seconds.
 */
#include "transcribe/song_to_project.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "audio/wav.h"
#include "render/formant.h"
#include "render/params.h"
#include "support/audio_measure.h"
#include "support/temp_dir.h"
#include "transcribe/pitch_line.h"
#include "transcribe/song_test_fixture.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

class SongToProjectTest : public test::SongFixture {};

// Where a transcribed note starts, in seconds.
double startSec(const Project& p, const Note& n) { return n.Beat * p.SecondsPerBeat(); }

// The notes as a failure message shows them: "MIDI@seconds+seconds".
std::string describe(const Project& p) {
  std::string out;
  for (const Note& n : p.Notes) {
    // Beats become seconds through the project's own tempo, so at 120 BPM a note on beat 3 that
    // lasts 1 beat prints as @1.50+0.50.
    out += fmt::format("{}@{:.2f}+{:.2f} ", n.Pitch, startSec(p, n), n.Length * p.SecondsPerBeat());
  }
  return out;
}

TEST_F(SongToProjectTest, MixedSongBecomesItsMelodyWithLyricsOnAGrid) {
  installModels({.separation = true, .speech = true, .activity = true});
  // This melody is both the input of the recording and the expected result, so the checks below
  // compare against it by index.
  const std::vector<Note> melody = test::TwoPhraseMelody();
  writeSong("song.wav", melody, {.backing = true});
  std::vector<std::string> stages;
  auto got =
      SongToProject({.Path = "song.wav"}, [&](std::string_view s) { stages.emplace_back(s); });
  ASSERT_TRUE(got) << got.error().text();
  // The whole list is compared, so a missing, repeated or reordered progress stage fails here, not
  // just a wrong name.
  EXPECT_EQ(stages,
            (std::vector<std::string>{"分离人声…", "检测人声段…", "提取音高…", "识别歌词…"}));
  const Project& p = got->Song;
  EXPECT_TRUE(got->TempoEstimated);
  EXPECT_NEAR(got->Tempo_bpm, 120, 2);
  EXPECT_EQ(got->Phrases, 2u);
  EXPECT_TRUE(p.Path.empty());
  // This has to stop the test on a mismatch, since the loop below indexes p.Notes by melody
  // position.
  ASSERT_EQ(p.Notes.size(), melody.size()) << describe(p);
  // One grid step is the tolerance for a start: 0.25 beat at 120 BPM is 0.125 s. GridBeats stays
  // at 0.25 up to 125 BPM (15 / 125 = 0.12), so the tempo error allowed above does not change the
  // step.
  const double grid_sec = 0.25 * p.SecondsPerBeat();
  // Seven entries, read by note index: a longer melody needs more entries here. The fourth note is
  // expected to carry "-" instead of a character.
  const std::vector<std::string> lyrics = {"小", "星", "星", "-", "小", "星", "星"};
  for (size_t i = 0; i < melody.size(); ++i) {
    const Note& n = p.Notes[i];
    EXPECT_EQ(n.Pitch, melody[i].Pitch) << i;
    // The factor 0.5 is the true 120 BPM beat of the recording, while startSec uses the estimated
    // tempo, so a drifting estimate shows up in the later notes.
    EXPECT_NEAR(startSec(p, n), melody[i].Beat * 0.5, grid_sec) << i;
    EXPECT_NEAR(std::fmod(n.Beat, 0.25), 0, 1e-9) << i;  // on the grid
    EXPECT_EQ(n.Lyric, lyrics[i]) << i;
    EXPECT_FALSE(n.Pit.empty()) << i;
    EXPECT_LE(n.Pit.size(), kMaxPitchPoints) << i;
    EXPECT_FALSE(n.Unsure) << i;
  }
  EXPECT_EQ(got->Unsure, 0u);
  EXPECT_GT(got->Model_sec, 0);
  EXPECT_LE(got->Model_sec, got->Total_sec);

  // Taken for a solo voice, the same song is heard as its bass line.
  auto unseparated = SongToProject({.Path = "song.wav", .Solo = true});
  ASSERT_TRUE(unseparated) << unseparated.error().text();
  // With .Solo set the backing is not removed, and the low pitches show that the voice was not
  // what got transcribed.
  for (const Note& n : unseparated->Song.Notes) EXPECT_LT(n.Pitch, 50);
}

TEST_F(SongToProjectTest, RenderingTheProjectSingsTheMelodyAgain) {
  installModels({.separation = true, .speech = false, .activity = true});
  const std::vector<Note> melody = test::TwoPhraseMelody();
  writeSong("song.wav", melody, {.backing = true});
  // Giving the tempo skips the estimate, which the TempoEstimated check confirms.
  auto got = SongToProject({.Path = "song.wav", .Tempo_bpm = 120});
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_FALSE(got->TempoEstimated);
  EXPECT_EQ(got->Remarks.back(), "没有语音识别模型，歌词留作 a");
  const Project& p = got->Song;
  ASSERT_EQ(p.Notes.size(), melody.size()) << describe(p);
  // Closes the loop from audio to project and back to audio, so errors in note timing or pitch
  // line are heard as a wrong F0.
  const std::vector<uint8_t> pcm = synthesizeFormant(p, "");
  const std::vector<double> sung = test::LeftChannel(pcm);
  for (const Note& n : p.Notes) {
    EXPECT_EQ(n.Lyric, "a");
    const double from = startSec(p, n), to = from + n.Length * p.SecondsPerBeat();
    const double hz = test::MedianF0(sung, from, to);
    // 50 cents is half a semitone, so within this bound the written key is still the nearest one
    // to what is sung.
    EXPECT_NEAR(test::Cents(hz, midiToHz(static_cast<double>(n.Pitch))), 0, 50)
        << "note at " << from << " s";
  }
}

TEST_F(SongToProjectTest, PitchLineFollowsASungVibratoAndGlide) {
  installModels({.separation = false, .speech = false, .activity = true});
  // One sung note with a wide vibrato, gliding into the next.
  Note a = MakeNote(60, 1, 3, "a"), b = MakeNote(64, 4, 2, "a");
  // The first note starts at 0.5 s and lasts 1.5 s. Its vibrato swings 0.7 semitone at 5 Hz until
  // 1.2 s, then the glide climbs 4 semitones from 1.25 s to the end, from 60 up to the 64 of the
  // next note; at 1.375 s it is halfway, at 62.
  for (double t = 0; t <= 1.5; t += 0.02) {
    const double glide = t > 1.25 ? 4 * (t - 1.25) / 0.25 : 0;
    a.Pit.push_back({t, 0.7 * std::sin(2 * std::numbers::pi * 5 * t) * (t < 1.2) + glide});
  }
  b.Pit = {{0, 0}, {1, 0}};
  writeSong("solo.wav", {a, b}, {.backing = false});
  auto got = SongToProject({.Path = "solo.wav", .Solo = true, .Tempo_bpm = 120});
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Remarks.front(), "独唱音频：不分离人声");
  const Project& p = got->Song;
  ASSERT_GE(p.Notes.size(), 2u);
  // The pitch the project sings against the pitch that was sung at the same moment of the
  // recording, inside the transcribed notes and away from their edges (where the analysis
  // windows hear two notes at once).
  std::vector<double> errors;
  for (const Note& n : p.Notes) {
    const double start = startSec(p, n), len = n.Length * p.SecondsPerBeat();
    // 80 ms are left out at both ends of a note, so a note of 0.16 s or less adds no samples.
    for (double t = start + 0.08; t < start + len - 0.08; t += 0.01) {
      // Project time is recording time plus Shift_sec, so the shift is taken off again: with a
      // shift of 0.03 s, project time 1.03 s is 1.00 s in the recording.
      const double recorded = t - got->Shift_sec;
      // The first note ends at 2.0 s in the recording, and its curve counts from its start at 0.5
      // s. A recorded time of 1.875 s therefore reads the curve at 1.375 s and expects about 62.
      const double sungSemis = recorded < 2.0 ? 60 + interpPit(a.Pit, recorded - 0.5) : 64;
      const double projectSemis = static_cast<double>(n.Pitch) + interpPit(n.Pit, t - start);
      errors.push_back(std::fabs(projectSemis - sungSemis) * 100);
    }
  }
  // Samples are 10 ms apart, so this demands more than a second of compared singing and keeps the
  // percentile from resting on a few points.
  ASSERT_GT(errors.size(), 100u);
  std::sort(errors.begin(), errors.end());
  // Integer arithmetic picks the index, 180 for 200 errors. A tenth of the samples may be worse
  // than 30 cents without failing the test.
  EXPECT_LT(errors[errors.size() * 9 / 10], 30) << "P90 of the error in cents";
}

TEST_F(SongToProjectTest, NotesSungBetweenTwoKeysAreMarked) {
  installModels({.separation = false, .speech = false, .activity = false});
  std::vector<Note> melody = test::TwoPhraseMelody();
  melody[1].Pit = {{0, 0.45}, {1, 0.45}};  // 45 cents sharp: D4 or D#4?
  writeSong("song.wav", melody, {.backing = false});
  auto got = SongToProject({.Path = "song.wav", .Solo = true, .Tempo_bpm = 120});
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->Song.Notes.size(), melody.size()) << describe(got->Song);
  // Only the detuned second note may be marked; a mark on any other note fails as well.
  for (size_t i = 0; i < melody.size(); ++i) EXPECT_EQ(got->Song.Notes[i].Unsure, i == 1) << i;
  EXPECT_EQ(got->Unsure, 1u);
}

TEST_F(SongToProjectTest, MissingModelsAndBadRecordingsFailClearly) {
  installModels({.separation = false, .speech = false, .activity = false});
  writeSong("song.wav", test::TwoPhraseMelody(), {.backing = false});
  ASSERT_TRUE(WriteWAVMono("silence.wav", std::vector<double>(44100 * 3, 0.0), 44100));
  ASSERT_TRUE(WriteWAVMono("noise.wav", test::Noise(44100 * 3, 0.3), 44100));
  test::WriteFile(dir.path() / "text.wav", "not a wav file at all, just some text");
  // 7200 seconds are declared at 8000 Hz, which is the 120 minutes the expected message quotes.
  test::WriteLongWavHeader(dir.path() / "long.wav", 2 * 3600, 8000);
  const struct {
    SongOptions options;
    const char* error;
  } cases[] = {
      {{.Path = "song.wav"}, "加载 Demucs 失败: 找不到 htdemucs onnx（工具箱里可以下载）"},
      {{.Path = "silence.wav", .Solo = true}, "没有检测到人声"},
      {{.Path = "noise.wav", .Solo = true}, "没检测到音符"},
      {{.Path = "text.wav", .Solo = true}, "读音频失败: 文件太小: text.wav"},
      {{.Path = "long.wav", .Solo = true}, "歌曲太长（120 分钟），最多 10 分钟"},
      {{.Path = "none.wav", .Solo = true}, "读音频失败: open none.wav: no such file or directory"},
  };
  // Files written through dir.path() are opened here by bare name, so the temporary directory has
  // to be the current directory. The messages quote these relative names and are compared in full.
  for (const auto& c : cases) {
    auto got = SongToProject(c.options);
    ASSERT_FALSE(got) << c.options.Path;
    EXPECT_EQ(got.error().text(), c.error) << c.options.Path;
  }
}

TEST_F(SongToProjectTest, LowRateMonoFileIsTranscribed) {
  installModels({.separation = true, .speech = false, .activity = false});
  const std::vector<Note> melody = test::TwoPhraseMelody();
  // An 8000 Hz mono file without .Solo still goes through separation, so this covers the path from
  // a low input rate through that model.
  writeSong("phone.wav", melody, {.backing = false, .rate = 8000, .stereo = false});
  auto got = SongToProject({.Path = "phone.wav", .Tempo_bpm = 120});
  ASSERT_TRUE(got) << got.error().text();
  // With no activity model the phrases come from signal energy, and this remark is expected first.
  EXPECT_EQ(got->Remarks.front(), "没有语音活动模型，按能量分段");
  ASSERT_EQ(got->Song.Notes.size(), melody.size());
  for (size_t i = 0; i < melody.size(); ++i) {
    EXPECT_EQ(got->Song.Notes[i].Pitch, melody[i].Pitch) << i;
  }
}

}  // namespace
}  // namespace tv
