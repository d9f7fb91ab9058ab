// The DiffSinger tools through the real program, with the generated test bank and the real
// runtime library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio/wav.h"
#include "core/model.h"
#include "core/project_file.h"
#include "diffsinger/test_bank.h"
#include "render/params.h"
#include "support/audio_measure.h"
#include "support/run_binary.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;

// An extra environment entry for run(); the tests that pass it expect the runtime library to be
// reported as not found.
const std::string kNoRuntime = "TOLVARINE_ORT=";

// The program works in the fixture's root, so "bank" and the output names in the arguments are
// relative to it, and bank.file() finds what was written.
test::BinaryRun run(const test::DSBankFixture& bank, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
  std::vector<std::string> all = env;
  all.push_back("TOLVARINE_WORLD=off");
  return test::RunTolvarine(args, bank.root(), all);
}

// Each of the notes (MIDI, start and length in seconds) is heard at its pitch.
void expectNotes(const fs::path& wavPath, std::vector<std::tuple<int, double, double>> notes) {
  auto wav = ReadWAV(wavPath);
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(wav) << wav.error().text();
  EXPECT_EQ(wav->SampleRate, 44100);
  double peak = 0;
  for (double v : wav->Mono) peak = std::max(peak, std::abs(v));
  // The loudest sample is expected at 0.9 of full scale, whatever the phrase.
  EXPECT_NEAR(peak, 0.9, 1e-3);
  for (auto [midi, start, length] : notes) {
    double hz = test::MedianF0(wav->Mono, start, start + length);
    // MIDI 69 is 440 Hz and 12 steps double it, so 60 is 261.63 Hz. Fifty cents is half a
    // semitone: a note sung one semitone off fails.
    EXPECT_LT(std::abs(test::Cents(hz, 440 * std::pow(2, (midi - 69) / 12.0))), 50)
        << "MIDI " << midi << " measured " << hz;
  }
}

TEST(DiffSingerTools, DsReportsRuntimeBankAndDictionary) {
  test::DSBankFixture bank;
  auto r = run(bank, {"--ds", "bank"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto log = r.LogMessages();
  EXPECT_THAT(log, Contains("ONNX Runtime 就绪: " +
                            (test::SourceDir() / "runtime" / "libonnxruntime.so").string()));
  // The summary is one entry of several lines, so it is searched for in the raw error output.
  EXPECT_THAT(r.err, HasSubstr("DiffSinger 声库 bank\n"
                               "  采样率 44100  hop 512  mel 16 bins (40-16000 Hz, e/slaney)\n"
                               "  音素表 31 个\n"));
  // The padding counts characters, not bytes: "你好" gets six spaces to reach 8, and the format adds
  // one more before the arrow. Other messages and their order do not matter.
  EXPECT_THAT(log, IsSupersetOf({
                       std::string("词典: bank/dsdur/dsdict-zh.yaml"),
                       std::string("词典载入: 16 词条 / 31 音素 / 最长 4 字"),
                       std::string("  你好       → [n i h ao]  [11 23 6 19]"),
                       std::string("  我们       → [w o m en]  [14 27 10 21]"),
                       std::string("  天空       → [t ian k ong]  [13 24 8 28]"),
                       std::string("  风        → [f eng]  [4 22]"),
                       std::string("  ai       → [ai]  [16]"),
                       std::string("  nihao    → [n i h ao]  [11 23 6 19]"),
                   }));
}

TEST(DiffSingerTools, DsWithoutRuntimeCarriesOn) {
  test::DSBankFixture bank;
  auto r = run(bank, {"--ds", "bank"}, {kNoRuntime});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.LogMessages(), Contains("ONNX 初始化失败: 找不到 onnxruntime.dll"));
  // The bank summary still appears, as it does not depend on the runtime.
  EXPECT_THAT(r.err, HasSubstr("  声码器 ✓ tv_test_vocoder"));
  auto missing = run(bank, {"--ds", "nobank"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.LogMessages(),
              Contains("加载失败: 不是 DiffSinger 声库（缺 dsconfig.yaml）: nobank"));
}

TEST(DiffSingerTools, DsRenderSingsThePhrase) {
  test::DSBankFixture bank;
  auto r = run(bank, {"--dsrender", "bank", "phrase.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 2.5 s is 215.3 frames of 512 samples at 44100 Hz; 215 whole frames make 110080 samples, or
  // 2.496 s, printed as 2.50.
  EXPECT_THAT(r.LogMessages(), Contains("已导出 phrase.wav: 110080 采样 (2.50 秒)"));
  expectNotes(bank.file("phrase.wav"), {{60, 0, 0.5}, {62, 0.5, 0.5}, {64, 1, 0.5}, {65, 1.5, 1}});
  // Without a third argument the tool falls back to ds_out.wav.
  auto byDefault = run(bank, {"--dsrender", "bank"});
  ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
  EXPECT_TRUE(fs::exists(bank.file("ds_out.wav")));
}

TEST(DiffSingerTools, DsRenderFailures) {
  test::DSBankFixture bank;
  // Unlike --ds, rendering cannot go on without the runtime, so loading the pipeline ends the run.
  auto noRuntime = run(bank, {"--dsrender", "bank", "x.wav"}, {kNoRuntime});
  EXPECT_EQ(noRuntime.exitCode, 1);
  EXPECT_THAT(noRuntime.LogMessages(), Contains("加载失败: 找不到 onnxruntime.dll"));
  // Here synthesis succeeds and only the write fails, because the folder does not exist.
  auto badWrite = run(bank, {"--dsrender", "bank", "no/such/folder/x.wav"});
  EXPECT_EQ(badWrite.exitCode, 1);
  EXPECT_THAT(badWrite.err, HasSubstr("写文件失败: "));
  EXPECT_FALSE(fs::exists(bank.file("x.wav")));
}

class RenderWithDiffSingerTool : public ::testing::Test {
 protected:
  void SetUp() override {
    Project p = NewProject();
    p.Name = "ds";
    // At a tempo other than 120, a render that assumed half a second per beat would come out at
    // the wrong length.
    p.Tempo = 90;
    p.Notes = {Note{67, 0, 1, "风", {}}, Note{60, 1, 2, "ai", {}}};
    ASSERT_TRUE(SaveProject(p, bank.file("song.tvr").string()));
  }
  // Each test gets its own bank, so one test may move the folder without upsetting the others.
  test::DSBankFixture bank;
};

TEST_F(RenderWithDiffSingerTool, SingsWithTheBankNamedByTheEnvironment) {
  for (const char* engine : {"ds", "diffsinger"}) {
    auto r = run(bank, {"--render", "song.tvr", "out.wav", engine}, {"TOLVARINE_DS=bank"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // At 90 BPM the notes take 57 and 115 frames of 512 samples.
    EXPECT_THAT(r.LogMessages(), Contains("已导出 out.wav：88064 采样 (2.00 秒)"));
    // The first note ends at 57 × 512 / 44100 = 0.662 s. The second is measured for 1.3 s, just
    // inside its 115 frames (1.335 s).
    expectNotes(bank.file("out.wav"), {{67, 0, 57 * 512 / 44100.0}, {60, 57 * 512 / 44100.0, 1.3}});
  }
}

TEST_F(RenderWithDiffSingerTool, FindsAnInstalledBank) {
  fs::create_directories(bank.file("voicebanks"));
  // After the move no "bank" folder is left in the root and no variable names one, so the tool has
  // to find it under voicebanks.
  fs::rename(bank.file("bank"), bank.file("voicebanks/mybank"));
  auto r = run(bank, {"--render", "song.tvr", "out.wav", "ds"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(bank.file("out.wav")));
}

TEST_F(RenderWithDiffSingerTool, Failures) {
  // The bank lies in the root but is neither named by the environment nor under voicebanks, so it
  // is not picked up.
  auto none = run(bank, {"--render", "song.tvr", "out.wav", "ds"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_THAT(none.err, HasSubstr("加载 DiffSinger 失败: 不是 DiffSinger 声库"));
  auto noRuntime =
      run(bank, {"--render", "song.tvr", "out.wav", "ds"}, {"TOLVARINE_DS=bank", kNoRuntime});
  EXPECT_EQ(noRuntime.exitCode, 1);
  EXPECT_THAT(noRuntime.LogMessages(), Contains("加载 DiffSinger 失败: 找不到 onnxruntime.dll"));
  EXPECT_FALSE(fs::exists(bank.file("out.wav")));
}

// A late first note and rests: every note starts on its beat (the rests are planned as
// silences of their length), and the song lasts as long as its notes, with durations by rule
// and from the duration model (which sees each rest as a note of one silence).
TEST_F(RenderWithDiffSingerTool, NotesStartOnTheirBeats) {
  Project p = NewProject();
  p.Tempo = 90;  // two thirds of a second per beat
  // Rests lie at beats 0–1, 2–3 and 4.5–5.5, while the second and third notes touch. Phonemes for
  // the duration model: two for each "风", one for each "ai" and one for each rest, 4 + 2 + 3 = 9.
  p.Notes = {Note{60, 1, 1, "风", {}}, Note{67, 3, 1, "ai", {}}, Note{64, 4, 0.5, "风", {}},
             Note{72, 5.5, 1.5, "ai", {}}};
  ASSERT_TRUE(SaveProject(p, bank.file("rests.tvr").string()));
  for (const std::string durations : {"TOLVARINE_DSDUR=", "TOLVARINE_DSDUR=1"}) {
    SCOPED_TRACE(durations);
    // The first pass's file must go, or the second pass could be judged on it.
    fs::remove(bank.file("out.wav"));
    auto r = run(bank, {"--render", "rests.tvr", "out.wav", "ds"},
                 {"TOLVARINE_DS=bank", "TOLVARINE_FLATF0=1", durations});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("时长模型失败"), std::string::npos) << r.err;
    if (durations.back() == '1') {
      EXPECT_THAT(r.err, HasSubstr("时长模型分配 9 个音素"));
    }
    auto wav = ReadWAV(bank.file("out.wav"));
    ASSERT_TRUE(wav);
    const double spb = 60.0 / 90, frame = 512 / 44100.0;
    // Seven beats are 4.667 s or 401.95 frames, so 402 are expected. The song's length is rounded
    // once; rounding each note alone would add up errors, as one beat is 57.42 frames.
    EXPECT_EQ(wav->Mono.size(), static_cast<size_t>(std::lround(7 * spb / frame) * 512));
    // Starts at the second note, since a pitch change needs a note before it.
    for (size_t k = 1; k < p.Notes.size(); ++k) {
      const Note& n = p.Notes[k];
      const double beat = n.Beat * spb;
      // The test bank sings a sine at the note's pitch; a rest holds the pitch before it.
      const double at = test::PitchChangeSec(wav->Mono, midiToHz(p.Notes[k - 1].Pitch),
                                             midiToHz(n.Pitch), beat - 0.15);
      // One frame, about 11.6 ms, is the most a start may be off, so errors must not build up
      // along the song.
      EXPECT_NEAR(at, beat, frame) << "note " << k << " at beat " << n.Beat;
    }
  }
}

// --sing ends by singing the notes it found with the DiffSinger bank.
TEST(DiffSingerTools, SingRoundTrip) {
  test::DSBankFixture bank;
  fs::copy_file(TV_BINARY_DIR "/test-models/analysis_models/rmvpe.onnx",
                bank.file("models/rmvpe.onnx"));
  // One second of silence, then one second of a 261.63 Hz sine (MIDI 60). The sine's index starts
  // at 0, so it enters without a jump.
  std::vector<double> sung(22050, 0.0);
  for (int i = 0; i < 22050; ++i) sung.push_back(0.5 * std::sin(2 * M_PI * 261.63 * i / 22050));
  ASSERT_TRUE(WriteWAVFloat(bank.file("sung.wav"), sung, 22050));
  auto r = run(bank, {"--sing", "sung.wav"}, {"TOLVARINE_DS=bank"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto log = r.LogMessages();
  // The sample count depends on the notes found in the recording, so only the text around it is
  // compared.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.starts_with("闭环合成: sing_roundtrip.wav  ") && l.ends_with(" 采样");
  })) << r.err;
  auto wav = ReadWAV(bank.file("sing_roundtrip.wav"));
  ASSERT_TRUE(wav);
  EXPECT_GT(wav->Mono.size(), 10000u);
  // Without a bank the step ends quietly.
  auto quiet = run(bank, {"--sing", "sung.wav"}, {"TOLVARINE_DS=nowhere"});
  // SingRoundTrip returns instead of calling Fatal, so --sing still succeeds.
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_THAT(quiet.err, testing::Not(HasSubstr("闭环合成")));
}

}  // namespace
}  // namespace tv
