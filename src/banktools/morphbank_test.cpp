// Morphing two banks with the built-in vocoder, and the helpers that pick and name syllables.
#include "banktools/morphbank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio/wav.h"
#include "render/world_bridge.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Eight harmonics at 0.3/h add up to at most about 0.3 × 2.72 = 0.82, so the tone cannot clip when
// it is stored. 0.4 s at 44100 Hz makes 17640 samples, the length the morphed file is later
// measured against.
void writeVowel(const fs::path& path, double f0_hz) {
  std::vector<double> x(static_cast<std::size_t>(0.4 * 44100));
  for (std::size_t i = 0; i < x.size(); ++i) {
    double t = static_cast<double>(i) / 44100;
    for (int h = 1; h <= 8; ++h) x[i] += 0.3 / h * std::sin(2 * M_PI * f0_hz * h * t);
  }
  ASSERT_TRUE(WriteWAVMono(path.string(), x, 44100));
}

// Builds a bank from (file, alias) pairs: each file gets the same vowel at f0_hz, and its oto line
// has five zero timing values, as in "ka.wav=か,0,0,0,0,0". The folder is made first because the
// recordings are written into it.
void writeBank(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& oto,
               double f0_hz) {
  fs::create_directories(dir);
  std::string text;
  for (const auto& [file, alias] : oto) {
    writeVowel(dir / file, f0_hz);
    text += file + "=" + alias + ",0,0,0,0,0\n";
  }
  test::WriteFile(dir / "oto.ini", text);
}

TEST(MorphBank, PairsKanaSyllablesAndWritesTheBlend) {
  test::TempDir tmp;
  test::ScopedChdir cd(tmp.path());
  FindWorldTool();  // nothing installed here: the built-in engine morphs
  ASSERT_TRUE(WorldReady());
  // Only one source entry can pair: "ka" is not kana, and "a か" has a space and so is no single
  // syllable. That leaves か from ka.wav, which meets the donor's か although the donor's file is
  // called k.wav.
  writeBank("src", {{"ka.wav", "か"}, {"ka2.wav", "ka"}, {"aka.wav", "a か"}}, 180);
  writeBank("donor", {{"k.wav", "か"}}, 260);
  test::WriteFile("src/character.txt", "name=Src\n");

  auto n = MorphBank("src", "donor", "out", 0.5, false);
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 1);
  // The output file is named after the syllable, not after either input file.
  auto wav = ReadWAV("out/か.wav");
  ASSERT_TRUE(wav) << wav.error().text();
  EXPECT_NEAR(static_cast<double>(wav->Mono.size()) / 44100, 0.4, 0.01);
  // The source's name comes from its character.txt; the donor has no such file, so its folder name
  // stands in.
  EXPECT_EQ(test::ReadFile("out/character.txt"),
            "name=Src + donor\nimage=\nauthor=\nvoice=morph\n");
  // Exactly two entries, the recording and character.txt: the morph itself leaves no oto.ini and
  // no working files behind.
  EXPECT_EQ(std::distance(fs::directory_iterator("out"), fs::directory_iterator()), 2);

  // An alpha outside 0..1 has to be refused before the output folder is made, hence the check that
  // out2 does not exist.
  auto bad_alpha = MorphBank("src", "donor", "out2", 1.5, false);
  ASSERT_FALSE(bad_alpha);
  EXPECT_EQ(bad_alpha.error().text(), "alpha 要在 0..1 之间");
  EXPECT_FALSE(fs::exists("out2"));

  // The donor's only alias is romaji, so the two banks share no kana syllable and the run ends in
  // an error rather than an empty bank.
  writeBank("romaji", {{"a.wav", "a"}}, 200);
  auto none = MorphBank("src", "romaji", "out3", 0.5, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "两个声库没有可配对的音节");
  auto missing = MorphBank("nope", "donor", "out4", 0.5, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text().rfind("加载源声库失败: ", 0), 0u);

  // An existing bank as the destination (this run's own output included) keeps its files.
  test::WriteFile("tuned/oto.ini", "か.wav=か,12,34,-56,7,8\n");
  // The two folders are recognised by different files: tuned holds just an oto.ini, while out has
  // a character.txt and no oto.ini. Comparing the whole tree before and after shows that a refusal
  // changes nothing.
  for (const char* dest : {"tuned", "out"}) {
    const auto before = test::ReadTree(dest);
    auto refused = MorphBank("src", "donor", dest, 0.5, false);
    ASSERT_FALSE(refused) << dest;
    EXPECT_EQ(refused.error().text(), std::string("目录里已有别的声库，不覆盖: ") + dest);
    EXPECT_EQ(test::ReadTree(dest), before) << dest;
  }
}

// The long mark ー is U+30FC and so counts as katakana. Dropping dots and slashes turns "か/../x"
// into "かx", which keeps a syllable's file inside the output folder; "../" loses everything and
// becomes "syl".
TEST(MorphBank, KanaAndNames) {
  EXPECT_EQ(kanaOf(" か "), "か");
  EXPECT_EQ(kanaOf("カー"), "カー");
  EXPECT_EQ(kanaOf("ka"), "");
  EXPECT_EQ(kanaOf("a か"), "");
  EXPECT_EQ(kanaOf(""), "");
  EXPECT_EQ(sanitizeBankName("か/../x"), "かx");
  EXPECT_EQ(sanitizeBankName("汐-鐘_1"), "汐-鐘_1");
  EXPECT_EQ(sanitizeBankName("../"), "syl");
}

TEST(MorphBank, ForcedOffFails) {
  setenv("TOLVARINE_WORLD", "off", 1);
  auto st = runWorldMorph("a.wav", "b.wav", "o.wav", 0.5);
  // The variable is cleared before the assertions, since a failed ASSERT returns at once and would
  // leave it set for later tests in this process. The input files need not exist: the error
  // concerns the tool.
  unsetenv("TOLVARINE_WORLD");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "worldtool 不可用");
}

}  // namespace
}  // namespace tv
