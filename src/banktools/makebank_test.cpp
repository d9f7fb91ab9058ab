/*
 * Builds the test bank in a temporary folder and checks it twice: as files, by text, length and
 * fade, and through the voicebank loader that must accept it. A second test covers a folder that
 * cannot be created.
 */
#include "banktools/makebank.h"

#include <gtest/gtest.h>

#include "audio/wav.h"
#include "bank/voicebank.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

TEST(MakeTestBank, WritesALoadableBankOf45Syllables) {
  test::TempDir dir;
  // Neither level exists yet, so the parents must be created too.
  const std::string bank = dir / "nested/bank";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(MakeTestBank(bank));
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find("已生成测试声库: " + bank + "（45 个音节）"),
      std::string::npos);
  EXPECT_EQ(test::ReadFile(fs::path(bank) / "character.txt"),
            "name=汐鐘测试声库\nimage=\nauthor=汐鐘\nvoice=Tolvarine\n");
  std::string oto;
  for (std::string_view s : bankSyllables)
    oto += std::string(s) + ".wav=" + std::string(s) + ",0,0,-30,0,0\n";
  EXPECT_EQ(test::ReadFile(fs::path(bank) / "oto.ini"), oto);

  for (const char* name : {"a", "shi", "n"}) {
    auto wav = ReadWAV(fs::path(bank) / (std::string(name) + ".wav"));
    ASSERT_TRUE(wav) << name;
    EXPECT_EQ(wav->SampleRate, 44100);
    // 0.55 s at 44100 Hz.
    ASSERT_EQ(wav->Mono.size(), 24255u) << name;
    EXPECT_EQ(wav->Mono.back(), 0) << name;  // faded out to the last sample
    double peak = 0;
    for (double v : wav->Mono) peak = std::max(peak, std::abs(v));
    // Guards against a silent recording, which the length and fade checks would let through.
    EXPECT_GT(peak, 0.05) << name;
  }

  auto vb = LoadVoicebank(bank);
  ASSERT_TRUE(vb) << vb.error().text();
  EXPECT_EQ((*vb)->Entries.size(), 45u);
  EXPECT_EQ((*vb)->Name, "汐鐘测试声库");
  auto ka = (*vb)->Resolve("ka");
  ASSERT_TRUE(ka);
  EXPECT_EQ(ka->Alias, "ka");
  // Leaves 22932 samples: the -30 in oto.ini is measured back from the end, and 1323 samples are
  // 30 ms.
  EXPECT_EQ((*vb)->Sample(*ka).size(), 24255u - 1323u);  // the cutoff drops the last 30 ms
  EXPECT_EQ((*vb)->BasePitch, 60);                       // every syllable is sung at C4
}

TEST(MakeTestBank, FailsWhereTheFolderCannotBeMade) {
  test::TempDir dir;
  // A regular file stands where the parent folder would have to be.
  test::WriteFile(dir.path() / "file", "x");
  EXPECT_FALSE(MakeTestBank(dir / "file/bank"));
}

}  // namespace
}  // namespace tv
