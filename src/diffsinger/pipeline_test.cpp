/*
 * Runs whole syntheses on a test bank whose models have predictable outputs: the vocoder sings a
 * sine that follows F0 with an offset for breathiness, and the pitch model adds 7 semitones. Pitch
 * and offset measured in the samples therefore show which steps took part. A test creates a
 * DSBankFixture first, then damages files or sets switches as needed, and loads the relative path
 * "bank" last. The final test runs syntheses and Close from several threads.
 */
#include "diffsinger/pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numeric>
#include <thread>

#include "diffsinger/test_bank.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int kHop = 512;

// Lays the notes end to end from beat 0, each lasting beats, so the plan has no rests and note i
// is also planned note i.
Project phrase(std::vector<std::pair<int64_t, std::string>> notes, double beats = 1) {
  Project p;
  double beat = 0;
  for (auto& [pitch, lyric] : notes) {
    p.Notes.push_back(Note{pitch, beat, beats, lyric, {}});
    beat += beats;
  }
  return p;
}

// At 0.5 s per beat the notes start on frames 0, 43, 86 and 129 and end on 172, so each has
// exactly 43 frames.
Project niHaoShiJie() { return phrase({{60, "你"}, {62, "好"}, {64, "世"}, {65, "界"}}); }

std::unique_ptr<DSPipeline> load() {
  auto pipe = LoadDSPipeline("bank");
  EXPECT_TRUE(pipe) << pipe.error().text();
  // Null after a failed load, which is why callers assert the pointer before using it.
  return pipe ? std::move(*pipe) : nullptr;
}

double midiHz(double midi) { return 440 * std::pow(2, (midi - 69) / 12); }

// Frequency of the test vocoder's sine over a window: rising zero crossings (around the
// window's mean, which carries the breathiness offset), interpolated between samples.
double sineHz(std::span<const double> x) {
  // Without removing the mean, an offset sine would cross zero at uneven intervals, or not at all.
  double dc = std::accumulate(x.begin(), x.end(), 0.0) / x.size();
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    double a = x[i - 1] - dc, b = x[i] - dc;
    if (a < 0 && b >= 0) {
      // The crossing lies a / (a - b) of the way from sample i - 1 to i: with a = -1 and b = 3
      // that is 0.25.
      double at = (i - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  // N crossings enclose N - 1 periods: 5 crossings over 400 samples give 4 × 44100 / 400 = 441 Hz.
  // Fewer than two give no period, so the result is 0.
  return crossings < 2 ? 0 : (crossings - 1) * 44100.0 / (last - first);
}

// Pitch measured in the middle of note i of a phrase of 43-frame notes.
double noteHz(const std::vector<double>& samples, int i) {
  // A 43-frame note has 43 × 512 = 22016 samples; the window covers 8000 to 12096 of them, away
  // from the transitions at both ends.
  return sineHz(std::span<const double>(samples.data() + i * 43 * kHop + 8000, 4096));
}

// Distance in semitones between a measured and an expected pitch (the expressive curve
// carries vibrato of well under half a semitone).
double semitonesOff(double measuredHz, double expectedMidi) {
  return std::abs(12 * std::log2(measuredHz / midiHz(expectedMidi)));
}

double mean(const std::vector<double>& samples) {
  return std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
}

double peak(const std::vector<double>& samples) {
  double p = 0;
  for (double v : samples) p = std::max(p, std::abs(v));
  return p;
}

void copyModel(const test::DSBankFixture& bank, const std::string& from, const std::string& to) {
  // The target already exists in the fixture, and copy_file would refuse to replace it without
  // this option.
  fs::copy_file(bank.file(from), bank.file(to), fs::copy_options::overwrite_existing);
}

TEST(DSPipeline, SingsTheNotesAtTheirPitch) {
  test::DSBankFixture bank;
  auto pipe = load();
  ASSERT_TRUE(pipe);
  EXPECT_TRUE(pipe->DurationReady() && pipe->PitchReady() && pipe->VarianceReady());
  auto samples = pipe->Synthesize(niHaoShiJie(), 0.5);
  ASSERT_TRUE(samples) << samples.error().text();
  EXPECT_EQ(samples->size(), 4u * 43 * kHop);
  EXPECT_NEAR(peak(*samples), 0.9, 1e-9);
  // No switch is set, so breathiness stays zero and the sine is centred.
  EXPECT_NEAR(mean(*samples), 0, 0.01);
  const int midi[] = {60, 62, 64, 65};
  for (int i = 0; i < 4; ++i) EXPECT_LT(semitonesOff(noteHz(*samples, i), midi[i]), 0.5) << i;
}

TEST(DSPipeline, FrameArithmeticAndEmptyTrack) {
  test::DSBankFixture bank;
  auto pipe = load();
  ASSERT_TRUE(pipe);
  // 100 frames: 100 × 512 / 44100 s at 0.5 s per beat.
  auto samples = pipe->Synthesize(phrase({{60, "a"}}, 100.0 * kHop / 44100 * 2), 0.5);
  ASSERT_TRUE(samples) << samples.error().text();
  EXPECT_EQ(samples->size(), 100u * kHop);
  // A track without notes is a success with no samples, not an error.
  auto none = pipe->Synthesize(Project{}, 0.5);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(pipe->Summary(), pipe->config().Summary() + "  词典 16 词条 (31 音素)\n");
}

TEST(DSPipeline, ClosedPipelineRefusesToSing) {
  test::DSBankFixture bank;
  auto pipe = load();
  ASSERT_TRUE(pipe);
  pipe->Close();
  // Closing twice must be harmless.
  pipe->Close();
  EXPECT_FALSE(pipe->PitchReady() || pipe->DurationReady() || pipe->VarianceReady());
  // The empty project is refused too, because the loaded check comes before the one for empty
  // notes.
  for (const Project& p : {niHaoShiJie(), Project{}}) {
    auto samples = pipe->Synthesize(p, 0.5);
    ASSERT_FALSE(samples);
    EXPECT_EQ(samples.error().text(), "模型未加载");
  }
}

TEST(LoadDSPipeline, MissingPieces) {
  struct Case {
    const char* what;
    std::function<void(const test::DSBankFixture&)> breakBank;
    std::string expect;  // exact text, or a prefix when it ends in ": "
  } cases[] = {
      {"no acoustic key",
       [](auto& b) {
         // The other two keys stay valid, so only the missing acoustic model can be reported.
         test::WriteFile(b.file("bank/dsconfig.yaml"),
                         "phonemes: phonemes.json\nvocoder: tv_test_vocoder\n");
       },
       "声库缺少声学模型"},
      {"unknown vocoder",
       [](auto& b) {
         test::WriteFile(b.file("bank/dsconfig.yaml"),
                         "phonemes: phonemes.json\nacoustic: acoustic.onnx\nvocoder: Hi-Fi\n");
       },
       "找不到声码器 \"Hi-Fi\""},
      {"no phoneme table", [](auto& b) { fs::remove(b.file("bank/phonemes.json")); },
       "声库缺少音素表"},
      {"no dictionary", [](auto& b) { fs::remove(b.file("bank/dsdur/dsdict-zh.yaml")); },
       "找不到音素词典"},
      {"no dsdur folder", [](auto& b) { fs::remove_all(b.file("bank/dsdur")); }, "找不到音素词典"},
      {"acoustic model is junk",
       [](auto& b) { test::WriteFile(b.file("bank/acoustic.onnx"), "junk"); },
       "加载 acoustic 失败: "},
      {"acoustic model missing", [](auto& b) { fs::remove(b.file("bank/acoustic.onnx")); },
       "模型不存在: "},
      {"vocoder model is junk",
       [](auto& b) {
         // The vocoder lives outside the bank folder, so this case leaves the bank itself intact.
         test::WriteFile(b.file("models/dependencies/tv_vocoder/vocoder.onnx"), "junk");
       },
       "加载 vocoder 失败: "},
      {"no dsconfig.yaml", [](auto& b) { fs::remove(b.file("bank/dsconfig.yaml")); },
       "不是 DiffSinger 声库（缺 dsconfig.yaml）: bank"},
  };
  for (const Case& c : cases) {
    // A fresh bank for each case keeps one case's damage out of the next.
    test::DSBankFixture bank;
    c.breakBank(bank);
    auto pipe = LoadDSPipeline("bank");
    ASSERT_FALSE(pipe) << c.what;
    // Messages listed with a trailing ": " go on with details this test does not fix, so only
    // their beginning is compared.
    if (c.expect.ends_with(": ")) {
      EXPECT_THAT(pipe.error().text(), StartsWith(c.expect)) << c.what;
    } else {
      EXPECT_EQ(pipe.error().text(), c.expect) << c.what;
    }
  }
}

TEST(LoadDSPipeline, PlainDictionaryWhenTheChineseOneIsUnreadable) {
  test::DSBankFixture bank;
  fs::rename(bank.file("bank/dsdur/dsdict-zh.yaml"), bank.file("bank/dsdur/dsdict.yaml"));
  // Invalid YAML under the preferred name: the loader must pass over it and read the renamed copy,
  // whose 31 symbols prove which file was used.
  test::WriteFile(bank.file("bank/dsdur/dsdict-zh.yaml"), "symbols: [broken\n");
  auto pipe = load();
  ASSERT_TRUE(pipe);
  EXPECT_EQ(pipe->dictionary().Symbols.size(), 31u);
}

// Damaging either file of a pair must disable the pair and leave the other two usable.
TEST(LoadDSPipeline, OptionalModelsThatFailToOpenAreLeftOut) {
  struct Case {
    const char* file;
    bool dur, pitch, variance;
  } cases[] = {
      {"bank/dspitch/pitch.onnx", true, false, true},
      {"bank/dspitch/linguistic.onnx", true, false, true},
      {"bank/dsdur/dur.onnx", false, true, true},
      {"bank/dsvariance/linguistic.onnx", true, true, false},
  };
  for (const Case& c : cases) {
    test::DSBankFixture bank;
    test::WriteFile(bank.file(c.file), "not a model");
    auto pipe = load();
    ASSERT_TRUE(pipe) << c.file;
    EXPECT_EQ(pipe->DurationReady(), c.dur) << c.file;
    EXPECT_EQ(pipe->PitchReady(), c.pitch) << c.file;
    EXPECT_EQ(pipe->VarianceReady(), c.variance) << c.file;
    // With all three switches on, the synthesis would try the missing pair if it did not check
    // readiness first.
    setenv("TOLVARINE_DSPITCH", "1", 1);
    setenv("TOLVARINE_DSDUR", "1", 1);
    setenv("TOLVARINE_DSVAR", "1", 1);
    EXPECT_TRUE(pipe->Synthesize(niHaoShiJie(), 0.5)) << c.file;
  }
}

// What a synthesis of 你好世界 shows under each switch: the pitch of the first note, and
// the DC offset the vocoder adds for the breathiness curve.
TEST(DSPipeline, EnvironmentSwitchesChangeExactlyTheirStep) {
  struct Case {
    const char* variable;
    double firstNoteMidi;
    bool breathy;
  } cases[] = {
      {nullptr, 60, false},
      {"TOLVARINE_DSPITCH", 67, false},  // the test pitch model adds 7 semitones
      {"TOLVARINE_DSVAR", 60, true},     // breathiness 0.25 reaches the vocoder
      {"TOLVARINE_DSDUR", 60, false},
  };
  for (const Case& c : cases) {
    test::DSBankFixture bank;
    if (c.variable) setenv(c.variable, "on", 1);
    auto pipe = load();
    ASSERT_TRUE(pipe);
    auto samples = pipe->Synthesize(niHaoShiJie(), 0.5);
    const char* name = c.variable ? c.variable : "none";
    ASSERT_TRUE(samples) << name << ": " << samples.error().text();
    // The same length is expected under every switch: the duration model only shares frames out
    // within a note, whose 43 frames stay as planned.
    EXPECT_EQ(samples->size(), 4u * 43 * kHop) << name;
    EXPECT_LT(semitonesOff(noteHz(*samples, 0), c.firstNoteMidi), 0.5) << name;
    // The threshold lies between a centred sine and one shifted by the breathiness curve.
    EXPECT_EQ(mean(*samples) > 0.1, c.breathy) << name << " mean " << mean(*samples);
  }
}

TEST(DSPipeline, EmptySwitchIsOff) {
  test::DSBankFixture bank;
  // The variable exists but holds no character, which must count the same as unset.
  setenv("TOLVARINE_DSPITCH", "", 1);
  auto pipe = load();
  ASSERT_TRUE(pipe);
  auto samples = pipe->Synthesize(niHaoShiJie(), 0.5);
  ASSERT_TRUE(samples);
  EXPECT_LT(semitonesOff(noteHz(*samples, 0), 60), 0.5);
}

// The expressive curve glides and wobbles; the flat one holds each note's pitch exactly.
TEST(DSPipeline, FlatSwitchHoldsThePitch) {
  test::DSBankFixture bank;
  Project p = phrase({{60, "a"}, {67, "a"}}, 4);  // two seconds per note
  // Returns the range of the measured pitch within the second note, in semitones.
  auto spread = [&](bool flat) {
    if (flat) setenv("TOLVARINE_FLATF0", "1", 1);
    auto samples = load()->Synthesize(p, 0.5);
    EXPECT_TRUE(samples);
    double lo = 1e9, hi = 0;
    // Four beats are 172 frames, so the scan starts 4000 samples into the second note, past the
    // glide from the first. It moves on by 2205 samples, 50 ms, and a window of 2048 holds about
    // 18 periods at 392 Hz.
    for (size_t at = 172 * kHop + 4000; at + 4096 < samples->size(); at += 2205) {
      double hz = sineHz(std::span<const double>(samples->data() + at, 2048));
      lo = std::min(lo, hz);
      hi = std::max(hi, hz);
    }
    EXPECT_LT(semitonesOff(lo, 67), 0.6);
    return 12 * std::log2(hi / lo);
  };
  // The expressive run has to come first: the flat one sets the variable and the lambda does not
  // clear it.
  EXPECT_GT(spread(false), 0.2);
  EXPECT_LT(spread(true), 0.05);
}

TEST(DSPipeline, SwitchesWithoutTheirModelsChangeNothing) {
  test::DSBankFixture bank;
  fs::remove_all(bank.file("bank/dspitch"));
  fs::remove_all(bank.file("bank/dsvariance"));
  auto plain = load()->Synthesize(niHaoShiJie(), 0.5);
  setenv("TOLVARINE_DSPITCH", "1", 1);
  setenv("TOLVARINE_DSVAR", "1", 1);
  auto switched = load()->Synthesize(niHaoShiJie(), 0.5);
  ASSERT_TRUE(plain && switched);
  // Exact equality is meant: a switch without its models must not alter a single sample.
  EXPECT_EQ(*plain, *switched);
}

// Five phonemes in five frames: the rule gives the consonants more than the note holds, so
// the durations no longer add up to the frames and the acoustic model refuses them; the
// duration model's split always fits.
TEST(DSPipeline, DurationModelRescuesAnOverfullNote) {
  test::DSBankFixture bank;
  // Converts 5 frames back to beats: 5 × 512 / 44100 seconds, times 2 beats a second.
  Project p = phrase({{60, "kakan"}}, 5.0 * kHop / 44100 * 2);
  auto pipe = load();
  ASSERT_TRUE(pipe);
  DSPlan plan = pipe->planNotes(p, 0.5);
  ASSERT_EQ(plan.totalFrames, 5);
  PhonemeDurations rule = pipe->assignDurations(plan.notes);
  // The durations add up to 7 while the plan has 5 frames.
  EXPECT_EQ(rule.durations, (std::vector<int64_t>{3, 1, 1, 1, 1}));
  auto refused = pipe->Synthesize(p, 0.5);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().text(), StartsWith("声学模型失败: "));

  // The pipeline is already loaded; the switch still takes effect because it is read at each
  // synthesis.
  setenv("TOLVARINE_DSDUR", "1", 1);
  auto sung = pipe->Synthesize(p, 0.5);
  ASSERT_TRUE(sung) << sung.error().text();
  EXPECT_EQ(sung->size(), 5u * kHop);
}

TEST(DSPipeline, ModelRunsWithKnownOutputs) {
  test::DSBankFixture bank;
  auto pipe = load();
  ASSERT_TRUE(pipe);
  Project p = phrase({{60, "你"}, {50, "好"}});  // MIDI 50 predicts 50 - 55 < 0: equal split
  DSPlan plan = pipe->planNotes(p, 0.5);
  PhonemeDurations pd = pipe->assignDurations(plan.notes);
  auto durations = pipe->runDurationModel(pd.phonemes, plan.notes);
  ASSERT_TRUE(durations) << durations.error().text();
  // Both notes have 43 frames and two phonemes with equal shares, so each splits into 22 and 21.
  EXPECT_EQ(*durations, (std::vector<int64_t>{22, 21, 22, 21}));

  // A flat base makes the expected output a plain sum: each note's own pitch plus 7 semitones.
  std::vector<float> base = flatF0(plan.notes, plan.totalFrames);
  auto pitch = pipe->runPitchModel(pd.phonemes, pd.durations, plan.totalFrames, plan.notes, base);
  ASSERT_TRUE(pitch) << pitch.error().text();
  ASSERT_EQ(pitch->size(), base.size());
  EXPECT_NEAR((*pitch)[0], midiHz(67), 0.05);
  // Frame 50 lies in the second note, which begins at frame 43: 50 + 7 = 57.
  EXPECT_NEAR((*pitch)[50], midiHz(57), 0.05);

  auto variance = pipe->runVarianceModel(pd.phonemes, pd.durations, plan.totalFrames, base);
  ASSERT_TRUE(variance) << variance.error().text();
  // One value per frame: two notes of 43 frames make 86.
  EXPECT_EQ(variance->breathiness, std::vector<float>(86, 0.25f));
  EXPECT_EQ(variance->voicing, std::vector<float>(86, 0.5f));
}

// An optional model that loads but fails when run (here: another model's file, whose inputs
// do not match) is logged and the rule result is sung.
TEST(DSPipeline, OptionalModelRunFailuresFallBack) {
  struct Case {
    const char* variable;
    const char* replace;
    const char* with;
  } cases[] = {
      {"TOLVARINE_DSPITCH", "bank/dspitch/pitch.onnx", "bank/dsdur/dur.onnx"},
      {"TOLVARINE_DSDUR", "bank/dsdur/dur.onnx", "bank/dspitch/pitch.onnx"},
      {"TOLVARINE_DSVAR", "bank/dsvariance/variance.onnx", "bank/dsdur/dur.onnx"},
      {"TOLVARINE_DSDUR", "bank/dsdur/linguistic.onnx", "bank/dspitch/linguistic.onnx"},
  };
  for (const Case& c : cases) {
    test::DSBankFixture bank;
    // Replaced before loading, so the pipeline opens the wrong model and the failure appears only
    // when it runs.
    copyModel(bank, c.with, c.replace);
    setenv(c.variable, "1", 1);
    auto pipe = load();
    ASSERT_TRUE(pipe);
    // The log goes to stderr, and capturing starts after loading so that only the synthesis is
    // seen.
    testing::internal::CaptureStderr();
    auto samples = pipe->Synthesize(niHaoShiJie(), 0.5);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(samples) << c.replace << ": " << samples.error().text();
    // The note is still at 60, not 67, and the mean stays near 0, so neither model's output got
    // through.
    EXPECT_LT(semitonesOff(noteHz(*samples, 0), 60), 0.5) << c.replace;
    EXPECT_NEAR(mean(*samples), 0, 0.01) << c.replace;
    // The duration line is matched only up to "时长", which covers both duration rows, whichever of
    // the two models was replaced.
    EXPECT_THAT(log, testing::AnyOf(HasSubstr("音高模型失败，用原始音高: 音高模型失败: "),
                                    HasSubstr("时长模型失败，用启发式分配: 时长"),
                                    HasSubstr("方差模型失败，用默认值: 方差模型失败: ")))
        << c.replace;
  }
}

TEST(DSPipeline, LogLines) {
  test::DSBankFixture bank;
  setenv("TOLVARINE_FLATF0", "1", 1);
  setenv("TOLVARINE_DSPITCH", "1", 1);
  setenv("TOLVARINE_DSVAR", "1", 1);
  setenv("TOLVARINE_DSDUR", "1", 1);
  auto pipe = load();
  ASSERT_TRUE(pipe);
  // Seven notes, one more than the diagnostic listing prints. They make 301 frames, so 301 × 512 =
  // 154112 samples, and the 4816 acoustic values are 16 per frame. The F0 range shows the model's
  // 392 Hz, while the note lines keep the planned 261.6 Hz.
  Project p =
      phrase({{60, "a"}, {60, "a"}, {60, "a"}, {60, "a"}, {60, "a"}, {60, "a"}, {60, "ai"}});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(pipe->Synthesize(p, 0.5));
  std::string log = testing::internal::GetCapturedStderr();
  for (const char* line : {
           "  时长模型分配 7 个音素\n",
           "DiffSinger: 7 音符 / 7 音素 / 301 帧 (3.49 秒)\n",
           "  音高模型: 301 帧  MIDI 67.0~67.0 → 392~392 Hz (原 262~262 Hz)\n",
           "  方差模型输出 301 帧\n",
           "  [诊断] f0 范围 392.0 ~ 392.0 Hz，音符: \n",
           "    #1 a 帧43 期望261.6Hz\n",
           "    #6 a 帧43 期望261.6Hz\n",
           "  声学模型输出 4816 个值\n",
           "  声码器输出 154112 采样 (3.49 秒)\n",
       }) {
    EXPECT_THAT(log, HasSubstr(line));
  }
  EXPECT_THAT(log, testing::Not(HasSubstr("#7")));
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// The editor may start a playback and an export render of one pipeline from two threads
// while the loop thread closes it: each waits for the other, and every render either sings
// completely or reports "模型未加载".
TEST(DSPipelineThreads, ConcurrentSynthesesAndClose) {
  test::DSBankFixture bank;
  auto pipe = load();
  ASSERT_TRUE(pipe);
  const Project p = niHaoShiJie();
  // Sized before the threads start, so the slots do not move and each worker writes only its own.
  std::vector<Result<std::vector<double>>> results(4, Error("not run"));
  std::vector<std::thread> workers;
  for (size_t i = 0; i < results.size(); ++i) {
    // i is captured by value because the loop goes on changing it while the thread runs.
    workers.emplace_back([&, i] { results[i] = pipe->Synthesize(p, 0.5); });
  }
  std::thread closer([&] { pipe->Close(); });
  // The results are read only after every worker has been joined.
  for (auto& w : workers) w.join();
  closer.join();
  // Which renders succeed depends on who gets the mutex first, so both outcomes are accepted, but
  // a success must have its full length.
  for (const auto& r : results) {
    if (r) {
      EXPECT_EQ(r->size(), 4u * 43 * kHop);
    } else {
      EXPECT_EQ(r.error().text(), "模型未加载");
    }
  }
  // Once the closer has been joined the outcome is fixed: the models are closed and a new
  // synthesis must be refused.
  auto after = pipe->Synthesize(p, 0.5);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text(), "模型未加载");
}

}  // namespace
}  // namespace tv
