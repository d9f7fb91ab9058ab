// The rendering tools through the real program: each test runs build/src/cli/tolvarine in a
// fresh working folder and checks the files it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <thread>

#include "audio/wav.h"
#include "core/model.h"
#include "core/process.h"
#include "core/project_file.h"
#include "support/audio_measure.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "world/analysis.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exitCode;
  std::string log;
};

// The direct path (plain resampling) is the one whose pitch is exact.
ToolRun tolvarine(const fs::path& workDir, const std::vector<std::string>& args) {
  test::BinaryRun r = test::RunTolvarine(args, workDir, {"TOLVARINE_WORLD=off"});
  return {r.exitCode, r.err};
}

// Rendered WAV as mono samples, checked for the rendered-audio layout.
std::vector<double> readRendered(const fs::path& path) {
  auto wav = ReadWAV(path);
  EXPECT_TRUE(wav) << path;
  if (!wav) return {};
  EXPECT_EQ(wav->SampleRate, 44100);
  return wav->Mono;
}

class RenderTools : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("TOLVARINE_BANK"); }
  fs::path dir() const { return tmp_.path(); }
  void makeBank() {
    ToolRun r = tolvarine(dir(), {"--makebank", "bank"});
    ASSERT_EQ(r.exitCode, 0) << r.log;
  }
  test::TempDir tmp_;
};

TEST_F(RenderTools, MakeBankWritesTheTestBankWhereAsked) {
  ToolRun r = tolvarine(dir(), {"--makebank", "bank"});
  ASSERT_EQ(r.exitCode, 0) << r.log;
  EXPECT_NE(r.log.find("已生成测试声库: bank（45 个音节）"), std::string::npos) << r.log;
  // An early tool: no start-up probe, no folders made.
  EXPECT_EQ(r.log.find("WORLD 声码器"), std::string::npos) << r.log;
  EXPECT_FALSE(fs::exists(dir() / "projects"));
  int wavs = 0;
  for (const auto& e : fs::directory_iterator(dir() / "bank"))
    wavs += e.path().extension() == ".wav";
  EXPECT_EQ(wavs, 45);
  ToolRun plain = tolvarine(dir(), {"--makebank"});
  ASSERT_EQ(plain.exitCode, 0) << plain.log;
  EXPECT_TRUE(fs::exists(dir() / "voicebank/oto.ini"));
  // A folder that cannot be made is fatal.
  test::WriteFile(dir() / "blocker", "x");
  EXPECT_EQ(tolvarine(dir(), {"--makebank", "blocker/bank"}).exitCode, 1);
}

// A folder that already holds another bank keeps it; the test bank made there before, an
// empty folder and a new one are written.
TEST_F(RenderTools, MakeBankNeverWritesOverAnotherBank) {
  makeBank();
  test::WriteFile(dir() / "other" / "oto.ini", "a.wav=あ,0,0,0,0,0\n");
  test::WriteFile(dir() / "other" / "a.wav", "hand-made recording");
  test::WriteFile(dir() / "other" / "character.txt", "name=Other\n");
  test::WriteFile(dir() / "upper" / "OTO.INI", "ka.wav=か,0\n");
  fs::copy(dir() / "bank", dir() / "edited");
  test::WriteFile(dir() / "edited" / "oto.ini",
                  test::ReadFile(dir() / "bank" / "oto.ini") + "a.wav=あ,10\n");
  const auto before = test::ReadTree(dir());
  for (const char* folder : {"other", "upper", "edited"}) {
    ToolRun r = tolvarine(dir(), {"--makebank", folder});
    EXPECT_EQ(r.exitCode, 1) << folder;
    EXPECT_NE(r.log.find(std::string("目录里已有别的声库，不覆盖: ") + folder), std::string::npos)
        << r.log;
    EXPECT_EQ(test::ReadTree(dir()), before) << folder;
  }

  fs::create_directory(dir() / "empty");
  for (const char* folder : {"bank", "empty", "new/bank"}) {
    ToolRun r = tolvarine(dir(), {"--makebank", folder});
    EXPECT_EQ(r.exitCode, 0) << folder << r.log;
    EXPECT_EQ(test::ReadFile(dir() / folder / "oto.ini"), test::ReadFile(dir() / "bank/oto.ini"))
        << folder;
  }
}

TEST_F(RenderTools, RenderWithTheTestBankSingsEveryNoteAtItsPitchAndOnItsBeat) {
  makeBank();
  Project song = NewProject();
  song.Name = "测试曲";
  // Two phrases: touching notes, then a rest of a beat before the last two.
  song.Notes = {MakeNote(60, 0, 2, "a"), MakeNote(64, 2, 2, "ka"), MakeNote(67, 4, 2, "shi"),
                MakeNote(62, 7, 2, "no"), MakeNote(57, 9, 2, "su")};
  ASSERT_TRUE(SaveProject(song, (dir() / "song.tvr").string()));
  ToolRun r = tolvarine(dir(), {"--render", "song.tvr", "out.wav", "bank"});
  ASSERT_EQ(r.exitCode, 0) << r.log;
  EXPECT_NE(r.log.find("工程: 测试曲  5 音符  120 BPM"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find(" (45 音节，基准 C4 / 261.6 Hz)"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("已导出 out.wav：6.10 秒"), std::string::npos) << r.log;

  std::vector<double> x = readRendered(dir() / "out.wav");
  ASSERT_EQ(x.size(), static_cast<size_t>(44100 * 6.1));
  for (const Note& n : song.Notes) {
    const double start = n.Beat * 0.5, end = n.End() * 0.5;
    const double f = test::MedianF0(x, start, end);
    EXPECT_LT(std::abs(test::Cents(f, 440 * std::pow(2.0, (n.Pitch - 69) / 12.0))), 30)
        << n.Lyric << " at beat " << n.Beat << " sang " << f << " Hz";
  }
  // After the rest, silence until the beat, then the note starts on it.
  const size_t beat7 = static_cast<size_t>(3.5 * 44100);
  for (size_t i = static_cast<size_t>(3.05 * 44100); i < beat7; ++i) ASSERT_EQ(x[i], 0) << i;
  double onset = 0;
  for (size_t i = beat7; i < beat7 + 441; ++i) onset = std::max(onset, std::abs(x[i]));
  EXPECT_GT(onset, 0.001);
}

// A held vowel as an amateur records it: the pitch ramps by two semitones across the take,
// with a little fast jitter on top; fixed formants (additive harmonics under an envelope).
std::vector<double> driftingVowel(double f1, double f2) {
  constexpr int kRate = 44100;
  const double seconds = 1.2;
  std::vector<double> x(static_cast<size_t>(seconds * kRate));
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double cents = -100 + 200 * t / seconds + 6 * std::sin(2 * std::numbers::pi * 11 * t) +
                         4 * std::sin(2 * std::numbers::pi * 17 * t + 1);
    const double f0 = 220 * std::pow(2.0, cents / 1200);
    phase += 2 * std::numbers::pi * f0 / kRate;
    double v = 0;
    for (int h = 1; h * f0 < 5000; ++h) {
      const double f = h * f0;
      const double amp =
          1 / (1 + std::pow((f - f1) / 120, 2)) + 0.5 / (1 + std::pow((f - f2) / 150, 2)) + 0.02;
      v += amp * std::sin(h * phase);
    }
    const double fade = std::min({1.0, t / 0.02, (seconds - t) / 0.02});
    x[i] = 0.2 * fade * v;
  }
  return x;
}

// The pitch of each rendered note, on the vocoder's 5 ms grid, in cents from its target.
struct NotePitch {
  double median = 0, wobble = 0, jitter = 0;  // wobble: (P90 − P10) / 2; jitter: rms of
                                              // the fast roughness
};
NotePitch measureNote(std::span<const double> f0, double from_sec, double to_sec, double hz) {
  std::vector<double> cents;
  for (size_t i = static_cast<size_t>(from_sec / 0.005); i < f0.size() && i * 0.005 < to_sec; ++i) {
    if (f0[i] > 0) cents.push_back(1200 * std::log2(f0[i] / hz));
  }
  NotePitch p;
  if (cents.size() < 40) return {1e9, 1e9, 0};
  // Roughness: the deviation from a 105 ms moving average.
  constexpr size_t kHalf = 10;
  double rough = 0;
  for (size_t i = kHalf; i + kHalf < cents.size(); ++i) {
    double smooth = 0;
    for (size_t k = i - kHalf; k <= i + kHalf; ++k) smooth += cents[k] / (2 * kHalf + 1);
    rough += (cents[i] - smooth) * (cents[i] - smooth);
  }
  p.jitter = std::sqrt(rough / static_cast<double>(cents.size() - 2 * kHalf));
  std::sort(cents.begin(), cents.end());
  auto at = [&](double q) { return cents[static_cast<size_t>(q * (cents.size() - 1))]; };
  p.median = at(0.5);
  p.wobble = (at(0.9) - at(0.1)) / 2;
  return p;
}

// A bank whose recordings drift (not the built-in voice) still sings each note on its pitch
// through the default engine: the drift is replaced by the note's curve, the fine jitter kept.
TEST_F(RenderTools, RenderSingsADriftingBankOnPitch) {
  const struct {
    const char* name;
    double f1, f2;
  } vowels[] = {
      {"あ", 750, 1200}, {"い", 300, 2300}, {"う", 350, 1300}, {"え", 500, 1900}, {"お", 450, 850}};
  fs::create_directories(dir() / "drift");
  for (const auto& v : vowels) {
    ASSERT_TRUE(WriteWAVMono((dir() / "drift" / (std::string(v.name) + ".wav")).string(),
                             driftingVowel(v.f1, v.f2), 44100));
  }
  test::BinaryRun oto = test::RunTolvarine({"--autooto", "drift"}, dir());
  ASSERT_EQ(oto.exitCode, 0) << oto.err;
  Project song = NewProject();
  const int64_t melody[] = {57, 59, 60, 62, 64, 62, 60, 59, 57, 55, 57, 60, 64, 65, 64, 60};
  const char* lyrics[] = {"あ", "い", "う", "え", "お"};
  for (int k = 0; k < 16; ++k) song.Notes.push_back(MakeNote(melody[k], 2 * k, 2, lyrics[k % 5]));
  ASSERT_TRUE(SaveProject(song, (dir() / "song.tvr").string()));
  test::BinaryRun r = test::RunTolvarine({"--render", "song.tvr", "out.wav", "drift"}, dir(),
                                         {"TOLVARINE_VIB_DEPTH=0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<double> x = readRendered(dir() / "out.wav");
  ASSERT_GT(x.size(), 44100u * 16);
  const std::vector<double> f0 = world::EstimateF0(x, 44100, {});
  double jitter = 0;
  for (const Note& n : song.Notes) {
    // The middle of each one-second note, away from the glide in and the release.
    const NotePitch p = measureNote(f0, n.Beat * 0.5 + 0.2, n.Beat * 0.5 + 0.8,
                                    440 * std::pow(2.0, (n.Pitch - 69) / 12.0));
    EXPECT_LT(std::abs(p.median), 15) << n.Lyric << " at beat " << n.Beat;
    EXPECT_LT(p.wobble, 25) << n.Lyric << " at beat " << n.Beat;
    jitter += p.jitter / 16;
  }
  // The recording's roughness survives: not a dead-flat line.
  EXPECT_GT(jitter, 3.0);  // a flat line measures about 1.2 cents here, the recording 5.7

  // The five analyses stay on disk; the next process sings the same song from them.
  int stored = 0;
  for (const auto& e : fs::directory_iterator(dir() / "cache" / "world")) {
    stored += e.path().extension() == ".tvns";
  }
  EXPECT_EQ(stored, 5);
  test::BinaryRun again = test::RunTolvarine({"--render", "song.tvr", "again.wav", "drift"}, dir(),
                                             {"TOLVARINE_VIB_DEPTH=0"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(test::ReadFile(dir() / "again.wav"), test::ReadFile(dir() / "out.wav"));
}

// No bank installed: the built-in voice sings. A bank that is named but missing stays an
// error, whether named on the command line or by TOLVARINE_BANK.
TEST_F(RenderTools, RenderWithoutABankSingsWithTheBuiltInVoice) {
  Project song = NewProject();
  song.Notes = {MakeNote(60, 0, 1, "a"), MakeNote(64, 1, 1, "a")};
  ASSERT_TRUE(SaveProject(song, (dir() / "song.tvr").string()));
  ToolRun none = tolvarine(dir(), {"--render", "song.tvr", "out.wav"});
  ASSERT_EQ(none.exitCode, 0) << none.log;
  EXPECT_NE(none.log.find("没有可用的 UTAU 声库，使用内置共振峰合成"), std::string::npos)
      << none.log;
  std::vector<double> x = readRendered(dir() / "out.wav");
  ASSERT_GT(x.size(), 44100u);
  EXPECT_LT(std::abs(test::Cents(test::MedianF0(x, 0, 0.5), 261.63)), 50);
  EXPECT_LT(std::abs(test::Cents(test::MedianF0(x, 0.5, 1), 329.63)), 50);
  fs::remove(dir() / "out.wav");
  test::BinaryRun named = test::RunTolvarine({"--render", "song.tvr", "out.wav"}, dir(),
                                             {"TOLVARINE_WORLD=off", "TOLVARINE_BANK=gone"});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_NE(named.err.find("加载声库失败: "), std::string::npos) << named.err;
  // "world" is taken as a bank folder name.
  ToolRun world = tolvarine(dir(), {"--render", "song.tvr", "out.wav", "world"});
  EXPECT_EQ(world.exitCode, 1);
  EXPECT_NE(world.log.find("加载声库失败: "), std::string::npos) << world.log;
  ToolRun missing = tolvarine(dir(), {"--render", "nothing.tvr", "out.wav"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.log.find("读工程失败: "), std::string::npos) << missing.log;
  EXPECT_FALSE(fs::exists(dir() / "out.wav"));
}

// Two renders into the same file at the same moment: each says what it wrote, both truly
// wrote it whole (the later rename wins), and the file is one of the two songs, byte for byte
// as each renders alone.
TEST_F(RenderTools, TwoRendersIntoOneFileEachTellTheirOwnOutcome) {
  makeBank();
  std::string alone[2];
  for (int k = 0; k < 2; ++k) {
    Project song = NewProject();
    for (int i = 0; i < 32; ++i) {
      song.Notes.push_back(MakeNote(k == 0 ? 60 + i % 5 : 67 - i % 5, i, 1, "a"));
    }
    const std::string name = "song" + std::to_string(k);
    ASSERT_TRUE(SaveProject(song, (dir() / (name + ".tvr")).string()));
    test::BinaryRun run =
        test::RunTolvarine({"--render", name + ".tvr", name + ".wav", "bank"}, dir());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    alone[k] = test::ReadFile(dir() / (name + ".wav"));
  }
  ASSERT_NE(alone[0], alone[1]);
  for (int round = 0; round < 3; ++round) {
    test::BinaryRun runs[2];
    std::thread other([&] {
      runs[1] = test::RunTolvarine({"--render", "song1.tvr", "out.wav", "bank"}, dir());
    });
    runs[0] = test::RunTolvarine({"--render", "song0.tvr", "out.wav", "bank"}, dir());
    other.join();
    for (const test::BinaryRun& run : runs) {
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.LogMessages().back(), "已导出 out.wav：16.60 秒") << run.err;
    }
    const std::string result = test::ReadFile(dir() / "out.wav");
    EXPECT_TRUE(result == alone[0] || result == alone[1]) << result.size() << " bytes";
    EXPECT_TRUE(test::TempFilesBeside(dir() / "out.wav").empty());
  }
}

// The vocoder tool is a script here: one that fails on every note, and one that fails on C4
// only and hands every other note to this build's tool.
TEST_F(RenderTools, RenderFailsWhenEveryNoteFailedAndWarnsWhenSomeDid) {
  makeBank();
  Project song = NewProject();
  song.Notes = {MakeNote(60, 0, 2, "a"), MakeNote(64, 2, 2, "ka"), MakeNote(67, 4, 2, "a")};
  ASSERT_TRUE(SaveProject(song, (dir() / "song.tvr").string()));
  auto tool = [&](const std::string& script) {
    test::WriteFile(dir() / "resamplers/worldtool", "#!/bin/sh\n" + script);
    fs::permissions(dir() / "resamplers/worldtool", fs::perms::owner_all);
  };

  tool("echo 坏了 >&2\nexit 3\n");
  test::BinaryRun none = test::RunTolvarine({"--render", "song.tvr", "out.wav", "bank"}, dir());
  EXPECT_EQ(none.exitCode, 1) << none.err;
  const std::vector<std::string> lines = none.LogMessages();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "合成失败: 3 个音符全部合成失败: worldtool 失败: exit status 3 坏了")
      << none.err;
  EXPECT_FALSE(fs::exists(dir() / "out.wav"));

  tool("case \"$3\" in 261.63) exit 3;; esac\nexec '" TV_BINARY_DIR
       "/tools/worldtool/worldtool' \"$@\"\n");
  test::BinaryRun some = test::RunTolvarine({"--render", "song.tvr", "out.wav", "bank"}, dir());
  ASSERT_EQ(some.exitCode, 0) << some.err;
  EXPECT_NE(some.err.find("警告: 1/3 个音符合成失败: worldtool 失败: exit status 3\n"),
            std::string::npos)
      << some.err;
  EXPECT_NE(some.err.find("已导出 out.wav：3.60 秒"), std::string::npos) << some.err;
  // The failed first note is silent; the others sing at their pitch.
  std::vector<double> x = readRendered(dir() / "out.wav");
  ASSERT_EQ(x.size(), static_cast<size_t>(44100 * 3.6));
  for (size_t i = 0; i < static_cast<size_t>(0.9 * 44100); ++i) ASSERT_EQ(x[i], 0) << i;
  for (int k = 1; k < 3; ++k) {
    const Note& n = song.Notes[k];
    const double f = test::MedianF0(x, n.Beat * 0.5 + 0.1, n.End() * 0.5 - 0.1);
    EXPECT_LT(std::abs(test::Cents(f, 440 * std::pow(2.0, (n.Pitch - 69) / 12.0))), 50)
        << n.Lyric << " sang " << f << " Hz";
  }
}

TEST_F(RenderTools, AFailedRenderWriteKeepsTheEarlierExport) {
  makeBank();
  Project small = NewProject();
  small.Notes = {MakeNote(60, 0, 1, "a")};
  ASSERT_TRUE(SaveProject(small, (dir() / "ok.tvr").string()));
  Project many = NewProject();
  for (int i = 0; i < 8; ++i) many.Notes.push_back(MakeNote(60 + i, i, 1, "a"));
  ASSERT_TRUE(SaveProject(many, (dir() / "many.tvr").string()));
  ToolRun first = tolvarine(dir(), {"--render", "ok.tvr", "keep.wav", "bank"});
  ASSERT_EQ(first.exitCode, 0) << first.log;
  const std::string before = test::ReadFile(dir() / "keep.wav");

  // A file-size limit of 100 KiB, far below a render of over four seconds, fails the write.
  ProcessOptions options;
  options.workingDir = dir().string();
  options.env = {"TOLVARINE_WORLD=off"};
  auto r = RunProcess(
      {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 200; exec \"$0\" --render many.tvr keep.wav bank",
       test::TolvarineBinary().string()},
      options);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->exitCode, 1) << r->err;
  EXPECT_NE(r->err.find("写文件失败: "), std::string::npos) << r->err;
  EXPECT_NE(r->err.find("file too large"), std::string::npos) << r->err;
  EXPECT_EQ(test::ReadFile(dir() / "keep.wav"), before);
  EXPECT_TRUE(test::TempFilesBeside(dir() / "keep.wav").empty());

  ToolRun again = tolvarine(dir(), {"--render", "many.tvr", "keep.wav", "bank"});
  ASSERT_EQ(again.exitCode, 0) << again.log;
  EXPECT_GT(readRendered(dir() / "keep.wav").size(), size_t(44100 * 4));
}

TEST_F(RenderTools, WithoutAnyBankDumpAndCompareSingWithTheFormantVoice) {
  ToolRun dump = tolvarine(dir(), {"--dump"});
  ASSERT_EQ(dump.exitCode, 0) << dump.log;
  // Five beats at 120 BPM plus 0.6 s: 3.1 s.
  EXPECT_NE(dump.log.find("已导出 out.wav：546840 字节 / 3.10 秒"), std::string::npos) << dump.log;
  std::vector<double> x = readRendered(dir() / "out.wav");
  ASSERT_EQ(x.size(), 136710u);
  // The lyric vowels shape the spectrum: "a" (first note) against "i" (last note).
  std::span<const double> all(x);
  test::Bands a = test::BandShares(all.subspan(2205, 17640));
  test::Bands i = test::BandShares(all.subspan(66150 + 2205, 17640));
  EXPECT_GT(a.mid, 4 * i.mid);
  EXPECT_GE(i.upperPeak_hz, 2300);
  EXPECT_LT(a.upperPeak_hz, 1500);
  const double pitches[] = {60, 62, 64, 60};
  for (int k = 0; k < 4; ++k) {
    double f = test::MedianF0(x, 0.5 * k, 0.5 * (k + 1));
    EXPECT_LT(std::abs(test::Cents(f, 440 * std::pow(2.0, (pitches[k] - 69) / 12.0))), 50) << k;
  }

  ToolRun compare = tolvarine(dir(), {"--compare"});
  ASSERT_EQ(compare.exitCode, 0) << compare.log;
  EXPECT_NE(compare.log.find("已导出 compare.wav（C4 与 C5 各 1 秒）"), std::string::npos);
  std::vector<double> c = readRendered(dir() / "compare.wav");
  ASSERT_EQ(c.size(), static_cast<size_t>(44100 * 2.6));
  EXPECT_LT(std::abs(test::Cents(test::MedianF0(c, 0, 1), 261.63)), 50);
  EXPECT_LT(std::abs(test::Cents(test::MedianF0(c, 1, 2), 523.25)), 50);
}

TEST_F(RenderTools, DumpAndCompareSingWithTheInstalledBank) {
  ASSERT_EQ(tolvarine(dir(), {"--makebank", "voicebanks/test"}).exitCode, 0);
  ToolRun dump = tolvarine(dir(), {"--dump"});
  ASSERT_EQ(dump.exitCode, 0) << dump.log;
  EXPECT_NE(dump.log.find("（45 个音节，基准 C4）"), std::string::npos) << dump.log;
  std::vector<double> x = readRendered(dir() / "out.wav");
  ASSERT_EQ(x.size(), 136710u);
  const double pitches[] = {60, 62, 64, 60};
  const double starts[] = {0, 0.5, 1.0, 1.5}, ends[] = {0.5, 1.0, 1.5, 2.5};
  for (int k = 0; k < 4; ++k) {
    double f = test::MedianF0(x, starts[k], ends[k]);
    EXPECT_LT(std::abs(test::Cents(f, 440 * std::pow(2.0, (pitches[k] - 69) / 12.0))), 30) << k;
  }
  ToolRun compare = tolvarine(dir(), {"--compare"});
  ASSERT_EQ(compare.exitCode, 0) << compare.log;
  std::vector<double> c = readRendered(dir() / "compare.wav");
  ASSERT_EQ(c.size(), static_cast<size_t>(44100 * 2.6));
  // Plain resampling an octave up halves the 0.52 s syllable: C5 sounds for 0.26 s.
  EXPECT_LT(std::abs(test::Cents(test::MedianF0(c, 0, 0.52), 261.63)), 30);
  EXPECT_LT(std::abs(test::Cents(test::MedianF0(c, 1, 1.26), 523.25)), 30);
  EXPECT_LT(*std::max_element(c.begin() + 44100 * 1.3, c.begin() + 44100 * 2), 1e-4);
}

TEST_F(RenderTools, SynthBankBlendsTheTestBank) {
  makeBank();
  ToolRun r = tolvarine(dir(), {"--synthbank", "bank"});
  ASSERT_EQ(r.exitCode, 0) << r.log;
  EXPECT_NE(r.log.find("  40/45"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("完成：45 个（失败 0）→ bank-synth"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("处理了 45 个采样（混合比例 0.50）"), std::string::npos) << r.log;
  EXPECT_EQ(test::ReadFile(dir() / "bank-synth/oto.ini"), test::ReadFile(dir() / "bank/oto.ini"));
  ToolRun bad = tolvarine(dir(), {"--synthbank", "bank", "out", "1.5"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.log.find("mix 要在 (0, 1] 之间"), std::string::npos) << bad.log;
}

TEST_F(RenderTools, SwitchTestNeedsTwoBanksAndFingerprintsEach) {
  ToolRun one = tolvarine(dir(), {"--switchtest"});
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_NE(one.log.find("需要至少 2 个 UTAU 声库"), std::string::npos) << one.log;
  // Two banks that sing differently (the second one's a.wav is a 330 Hz tone), so a run that
  // sang one bank twice would show as two equal fingerprints.
  ASSERT_EQ(tolvarine(dir(), {"--makebank", "voicebanks/first"}).exitCode, 0);
  ASSERT_EQ(tolvarine(dir(), {"--makebank", "voicebanks/second"}).exitCode, 0);
  std::vector<double> tone(44100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5 * std::sin(2 * M_PI * 330 * i / 44100.0);
  ASSERT_TRUE(WriteWAVMono(dir() / "voicebanks/second/a.wav", tone, 44100));
  ToolRun two = tolvarine(dir(), {"--switchtest"});
  ASSERT_EQ(two.exitCode, 0) << two.log;
  std::vector<std::string> prints;
  for (size_t at = two.log.find(" 字节  指纹 "); at != std::string::npos;
       at = two.log.find(" 字节  指纹 ", at + 1)) {
    prints.push_back(two.log.substr(at + std::string(" 字节  指纹 ").size(), 16));
  }
  ASSERT_EQ(prints.size(), 2u) << two.log;
  EXPECT_NE(prints[0], prints[1]) << two.log;
  // Each fingerprint is its bank's: the same on another run.
  ToolRun again = tolvarine(dir(), {"--switchtest"});
  EXPECT_NE(again.log.find(" 字节  指纹 " + prints[0]), std::string::npos) << again.log;
  EXPECT_NE(again.log.find(" 字节  指纹 " + prints[1]), std::string::npos) << again.log;
}

TEST_F(RenderTools, SwitchTestNeverWritesThroughALinkInTheTemporaryFolder) {
  ASSERT_EQ(tolvarine(dir(), {"--makebank", "voicebanks/first"}).exitCode, 0);
  ASSERT_EQ(tolvarine(dir(), {"--makebank", "voicebanks/second"}).exitCode, 0);
  const fs::path tmp = dir() / "tmp";
  fs::create_directories(tmp);
  // Another user may plant links under the fixed names; every possible name is a link here.
  test::WriteFile(dir() / "victim", "keep me");
  for (int k = 0; k < 7; ++k) {
    fs::create_symlink(dir() / "victim", tmp / ("switch_" + std::to_string(k) + ".wav"));
  }
  test::BinaryRun linked = test::RunTolvarine({"--switchtest"}, dir(),
                                              {"TOLVARINE_WORLD=off", "TMPDIR=" + tmp.string()});
  ASSERT_EQ(linked.exitCode, 0) << linked.err;
  EXPECT_EQ(test::ReadFile(dir() / "victim"), "keep me");
  // Without links the renders land there for listening.
  for (int k = 0; k < 7; ++k) fs::remove(tmp / ("switch_" + std::to_string(k) + ".wav"));
  test::BinaryRun plain = test::RunTolvarine({"--switchtest"}, dir(),
                                             {"TOLVARINE_WORLD=off", "TMPDIR=" + tmp.string()});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  int written = 0;
  for (const auto& e : fs::directory_iterator(tmp)) {
    written += e.path().filename().string().starts_with("switch_") && ReadWAV(e.path()).has_value();
  }
  EXPECT_GE(written, 1);
}

TEST_F(RenderTools, BenchTimesTheRendersAndCountsTheCaches) {
  Project song = NewProject();
  song.Name = "基准";
  song.Notes = {MakeNote(60, 0, 1, "a"), MakeNote(62, 1, 1, "i")};
  ASSERT_TRUE(SaveProject(song, (dir() / "song.tvr").string()));
  ToolRun r = tolvarine(dir(), {"--bench", "song.tvr"});
  ASSERT_EQ(r.exitCode, 0) << r.log;
  for (const char* line : {"工程: 基准  2 音符  1.00 秒  1 轨", "① 冷启动         ",
                           "② 音符缓存命中   ", "③ 整曲缓存命中   ", "④ 十次平均       ",
                           "缓存: 整曲 11 命中 / 1 未命中 (1 条)", "PCM:  0.3 MB", "提速: "}) {
    EXPECT_NE(r.log.find(line), std::string::npos) << line << "\n" << r.log;
  }
  ToolRun missing = tolvarine(dir(), {"--bench"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.log.find("读工程失败: "), std::string::npos);
}

}  // namespace
}  // namespace tv
