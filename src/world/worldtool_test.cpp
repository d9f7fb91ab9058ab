// The worldtool program end to end: its output equals the in-process engine's, and bad
// command lines fail with a message and write nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/wav.h"
#include "core/process.h"
#include "world/curve_file.h"
#include "world/morph.h"
#include "world/note_render.h"
#include "world/world_test_util.h"

namespace tv::world {
namespace {

// TV_BINARY_DIR is joined as a string literal at compile time, so the tests run the worldtool in
// that build tree, which must be built first.
const std::string kTool = TV_BINARY_DIR "/tools/worldtool/worldtool";

// The in-process result as the tool stores it: 16-bit PCM.
std::vector<double> Quantised(std::span<const double> x) {
  std::vector<double> out;
  // Goes to a 16-bit code and back to a fraction of full scale: code 16384 becomes 0.5.
  for (double v : x) out.push_back(floatToPCM16(v) / 32768.0);
  return out;
}

// The sizes are checked first because the loop indexes both by the tool's length. The bound lets a
// sample differ by one 16-bit step but not two. A failed ASSERT returns from this helper only.
void ExpectSameSamples(std::span<const double> tool, std::span<const double> in_process) {
  ASSERT_EQ(tool.size(), in_process.size());
  auto expected = Quantised(in_process);
  double worst = 0;
  for (std::size_t i = 0; i < tool.size(); ++i) worst = std::max(worst, std::abs(tool[i] - expected[i]));
  EXPECT_LE(worst, 1.5 / 32768);
}

// Renders one note twice, by the tool and by RenderNote; the numbers in argv must stay equal to
// the ones passed to RenderNote below.
TEST(Worldtool, MatchesTheInProcessEngine) {
  tv::test::TempDir dir;
  auto x = test::Vowel(180, 0.6);
  ASSERT_TRUE(WriteWAVMono(dir / "in.wav", x, test::kFs));
  // Read back from the file so that RenderNote gets the samples the tool reads, not the vowel
  // before it was stored.
  auto input = ReadWAV(dir / "in.wav");
  ASSERT_TRUE(input);
  tv::test::WriteFile(dir / "curve.txt", "0.0000 -1.0000\n0.5000 1.0000\n");
  struct Case {
    std::string curve_arg;
    bool fast;
  };
  // One run has an empty curve argument and no flag, the other a curve file and the flag, so both
  // optional parts are covered.
  for (const Case& c : {Case{"", false}, Case{dir / "curve.txt", true}}) {
    std::vector<std::string> argv = {kTool, dir / "in.wav", dir / "out.wav", "261.63", "1.0000",
                                     "0", c.curve_arg};
    if (c.fast) argv.push_back("fast");
    auto run = RunProcess(argv);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->exitCode, 0) << run->err;
    auto out = ReadWAV(dir / "out.wav");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->SampleRate, test::kFs);
    std::vector<CurvePoint> curve;
    if (!c.curve_arg.empty()) curve = *ParseCurveFile(tv::test::ReadFile(c.curve_arg));
    auto expected = RenderNote(input->Mono, test::kFs, 261.63, 1.0, curve, c.fast);
    ASSERT_TRUE(expected);
    ExpectSameSamples(out->Mono, *expected);
  }
}

// The inputs differ in pitch, length and resonances, and the share is 0.25 rather than one half,
// so that swapped inputs would show in the result.
TEST(Worldtool, MorphMatchesTheInProcessEngine) {
  tv::test::TempDir dir;
  ASSERT_TRUE(WriteWAVMono(dir / "a.wav", test::Vowel(160, 0.5, test::kFs, 700, 1200), test::kFs));
  ASSERT_TRUE(WriteWAVMono(dir / "b.wav", test::Vowel(240, 0.7, test::kFs, 400, 2200), test::kFs));
  auto run = RunProcess({kTool, "--morph", dir / "a.wav", dir / "b.wav", dir / "o.wav", "0.2500"});
  ASSERT_TRUE(run);
  ASSERT_EQ(run->exitCode, 0) << run->err;
  auto out = ReadWAV(dir / "o.wav");
  auto a = ReadWAV(dir / "a.wav");
  auto b = ReadWAV(dir / "b.wav");
  ASSERT_TRUE(out && a && b);
  auto expected = Morph(a->Mono, b->Mono, test::kFs, 0.25);
  ASSERT_TRUE(expected);
  ExpectSameSamples(out->Mono, *expected);
}

// Each row must give a non-zero exit code, some error text and no file at out. The rows share one
// out path, so a row that wrote it would make later rows fail too.
TEST(Worldtool, BadInputFailsWithAMessageAndWritesNothing) {
  tv::test::TempDir dir;
  ASSERT_TRUE(WriteWAVMono(dir / "in.wav", test::Vowel(200, 0.3), test::kFs));
  tv::test::WriteFile(dir / "bad_curve.txt", "0.0 1.0\nnot numbers\n");
  tv::test::WriteFile(dir / "not.wav", "RIFF nonsense");
  const std::string in = dir / "in.wav", out = dir / "out.wav";
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"no arguments", {}},
      {"too few", {in, out, "440"}},
      {"missing input", {dir / "missing.wav", out, "440", "1", "0", ""}},
      {"not a wav", {dir / "not.wav", out, "440", "1", "0", ""}},
      {"hz not a number", {in, out, "abc", "1", "0", ""}},
      {"hz not finite", {in, out, "nan", "1", "0", ""}},
      {"negative length", {in, out, "440", "-1", "0", ""}},
      {"huge length", {in, out, "440", "1e12", "0", ""}},
      {"bad curve file", {in, out, "440", "1", "0", dir / "bad_curve.txt"}},
      {"missing curve file", {in, out, "440", "1", "0", dir / "nope.txt"}},
      {"unknown flag", {in, out, "440", "1", "0", "", "slow"}},
      {"unwritable output", {in, dir / "no/such/dir/out.wav", "440", "1", "0", ""}},
      {"morph alpha out of range", {"--morph", in, in, out, "1.5"}},
      {"morph missing input", {"--morph", in, dir / "missing.wav", out, "0.5"}},
      {"morph too few", {"--morph", in, in, out}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = RunProcess(argv);
    ASSERT_TRUE(run) << c.name;
    EXPECT_NE(run->exitCode, 0) << c.name;
    EXPECT_FALSE(run->err.empty()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
}

TEST(CurveFile, ParsesPairsAndRejectsJunk) {
  // Four lines give three points: the blank one is skipped, and leading spaces, a tab, a plus
  // sign, a carriage return and an exponent are accepted.
  auto ok = ParseCurveFile("0.0000 -2.5000\n\n  0.25\t+1\r\n1e-1 3\n");
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_DOUBLE_EQ((*ok)[0].Semi, -2.5);
  EXPECT_DOUBLE_EQ((*ok)[1].T, 0.25);
  EXPECT_DOUBLE_EQ((*ok)[2].T, 0.1);
  // Each text must be refused whole: too few or too many numbers, words, non-finite values, or a
  // comma as separator.
  for (const char* bad : {"1", "1 2 3", "a b", "1 inf", "0.1 nan\n", "1,2"}) {
    EXPECT_FALSE(ParseCurveFile(bad)) << bad;
  }
}

}  // namespace
}  // namespace tv::world
