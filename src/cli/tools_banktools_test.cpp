// The bank tools through the real program on the test bank: cleaning, automatic oto,
// morphing with its oto generation, and a reproducible dataset. Each runs in a fresh working
// folder without an external vocoder, so the built-in one does the work.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/ranges.h>

#include "audio/wav.h"
#include "core/encoding.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder holding a freshly made "bank", so no test sees the
// output of another.
class BankToolsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values set in the developer's shell could otherwise reach the program and change which bank
    // or vocoder it uses.
    unsetenv("TOLVARINE_BANK");
    unsetenv("TOLVARINE_WORLD");
    auto r = run({"--makebank", "bank"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  test::BinaryRun run(const std::vector<std::string>& args) {
    return test::RunTolvarine(args, tmp_.path());
  }
  fs::path dir() const { return tmp_.path(); }
  // A kana bank (without oto.ini) from three of the test bank's recordings.
  void copyKanaRecordings(const fs::path& to_dir) {
    fs::create_directories(to_dir);
    for (auto [from, to] : {std::pair{"a", "あ"}, {"ka", "か_ka"}, {"sa", "さ"}}) {
      // Only the recordings are copied, under kana names, so the new folder has no oto.ini until
      // --autooto writes one.
      fs::copy_file(dir() / "bank" / (std::string(from) + ".wav"),
                    to_dir / (std::string(to) + ".wav"));
    }
  }
  test::TempDir tmp_;
};

TEST_F(BankToolsCli, CleanAutoOtoAndMorph) {
  copyKanaRecordings(dir() / "kana");
  auto oto = run({"--autooto", "kana"});
  ASSERT_EQ(oto.exitCode, 0) << oto.err;
  // Three recordings give four entries, and the check below finds one that lists か_ka.wav under
  // the alias ka.
  EXPECT_EQ(oto.LogMessages().back(), "完成：4 条");
  // The generated oto.ini is in Shift-JIS, so it must be decoded before it can be searched for a
  // UTF-8 literal.
  auto text = ShiftJISToUTF8(test::ReadFile(dir() / "kana" / "oto.ini"));
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("か_ka.wav=ka,"), std::string::npos) << *text;

  auto clean = run({"--cleanbank", "kana", "kana-clean", "100", "0.5"});
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.LogMessages().back(), "清理了 3 个采样");
  EXPECT_TRUE(fs::exists(dir() / "kana-clean" / "さ.wav"));
  // The source has an oto.ini by now, but cleaning does not carry it over. That is why --autooto
  // runs on the cleaned folder before it serves as donor.
  EXPECT_FALSE(fs::exists(dir() / "kana-clean" / "oto.ini"));
  ASSERT_EQ(run({"--autooto", "kana-clean"}).exitCode, 0);

  auto morph = run({"--morphbank", "kana", "kana-clean", "morph", "0.3"});
  ASSERT_EQ(morph.exitCode, 0) << morph.err;
  auto lines = morph.LogMessages();
  // Both banks have four entries, yet only three syllables pair up, matching the three recordings
  // written.
  EXPECT_EQ(lines.front(), "可配对音节: 3 个（源 4 / 捐赠 4）");
  EXPECT_EQ(lines.back(), "完成：3 个音节");
  // The output is named by syllable, so か_ka.wav comes out as か.wav. The oto.ini is there because
  // the tool runs the automatic oto on its own output.
  for (const char* name : {"あ.wav", "か.wav", "さ.wav", "oto.ini", "character.txt"}) {
    EXPECT_TRUE(fs::exists(dir() / "morph" / name)) << name;
  }
  auto wav = ReadWAV(dir() / "morph" / "か.wav");
  ASSERT_TRUE(wav);
  EXPECT_GT(wav->Mono.size(), 10000u);

  // RunMorphBank passes alpha on unchecked, so the refusal of 1.5 comes from the morphing step.
  auto bad = run({"--morphbank", "kana", "kana-clean", "morph2", "1.5"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.LogMessages().back(), "alpha 要在 0..1 之间");
  // With the vocoder turned off, the tool stops at its readiness check before morphing starts.
  auto off = test::RunTolvarine({"--morphbank", "kana", "kana-clean", "morph3"}, dir(),
                                {"TOLVARINE_WORLD=off"});
  EXPECT_EQ(off.exitCode, 1);
  EXPECT_EQ(off.LogMessages().back(), "找不到 worldtool.exe");
  auto empty = run({"--autooto", "morph3-missing"});
  EXPECT_EQ(empty.exitCode, 1);
}

// An output folder that is the source or the donor, by another name too, would have its
// recordings, oto.ini and character.txt replaced: every such run is refused and changes nothing.
TEST_F(BankToolsCli, OutputOverASourceBankIsRefused) {
  copyKanaRecordings(dir() / "kana");
  ASSERT_EQ(run({"--autooto", "kana"}).exitCode, 0);
  // Together with the oto.ini just generated, this gives the bank all three kinds of file that an
  // overwrite could damage.
  test::WriteFile(dir() / "kana" / "character.txt", "name=手作り\n");
  // Without the recursive option, fs::copy takes only the files directly in the folder, which is
  // enough here because kana has no subfolders.
  fs::copy(dir() / "kana", dir() / "donor");
  fs::create_directory(dir() / "outer");
  fs::copy(dir() / "kana", dir() / "outer" / "inner");  // the bank sits one level down
  // The link target is relative to the folder holding the link, so it points to kana beside it
  // whatever the working folder is.
  fs::create_directory_symlink("kana", dir() / "kanalink");

  const std::string same_source = "输出目录不能和源目录相同（会覆盖原始采样）";
  // A command line and the last message it must log. The cases reach the same folder through its
  // plain name, a link, a "..", a "./" with a trailing slash, and a parent whose bank is one level
  // down.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--morphbank", "kana", "donor", "kana"}, same_source},
      {{"--morphbank", "kana", "donor", "kanalink"}, same_source},
      {{"--morphbank", "outer", "donor", "outer/inner"}, same_source},
      {{"--morphbank", "kana", "donor", "donor"}, "输出目录不能和捐赠声库目录相同（会覆盖原始采样）"},
      {{"--cleanbank", "kana", "kanalink"}, "输出目录不能和源目录相同"},
      {{"--cleanbank", "kanalink/../kana", "kana"}, "输出目录不能和源目录相同"},
      {{"--synthbank", "kana", "kanalink"}, same_source},
      {{"--synthbank", "kana", "./kanalink/"}, same_source},
  };
  // Taken after the whole setup and compared after every case, so a changed, added or deleted file
  // is blamed on the command that caused it.
  const auto before = test::ReadTree(dir());
  for (const Case& c : cases) {
    const std::string named = fmt::format("{}", fmt::join(c.args, " "));
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << named;
    EXPECT_EQ(r.LogMessages().back(), c.message) << named << "\n" << r.err;
    EXPECT_EQ(test::ReadTree(dir()), before) << named;
  }

  // A folder inside the bank is a different folder: the source's own files stay as they are.
  auto inside = run({"--cleanbank", "kana", "kana/hp"});
  ASSERT_EQ(inside.exitCode, 0) << inside.err;
  EXPECT_EQ(inside.LogMessages().back(), "清理了 3 个采样");
  auto after = test::ReadTree(dir());
  // Drops the new output from the comparison, so what remains must equal the earlier snapshot
  // exactly.
  std::erase_if(after, [](const auto& file) { return file.first.starts_with("kana/hp/"); });
  EXPECT_EQ(after, before);
}

// The two runs share count, seed and bank and differ only in the output folder. Equality is
// checked on the transcriptions, not on the audio.
TEST_F(BankToolsCli, DatasetIsReproducible) {
  auto first = run({"--makedataset", "ds1", "3", "7", "bank"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  auto second = run({"--makedataset", "ds2", "3", "7", "bank"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  std::string csv = test::ReadFile(dir() / "ds1" / "transcriptions.csv");
  EXPECT_EQ(csv, test::ReadFile(dir() / "ds2" / "transcriptions.csv"));
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(csv.rfind("name,ph_seq,ph_dur\nds_00000,", 0), 0u) << csv;
  // One header line plus three rows make four newlines.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  for (const char* name : {"ds_00000.wav", "ds_00001.wav", "ds_00002.wav"}) {
    auto wav = ReadWAV(dir() / "ds1" / "wavs" / name);
    ASSERT_TRUE(wav) << name;
    EXPECT_EQ(wav->SampleRate, 44100);
    // More than 44100 samples at 44100 Hz means that each recording lasts over a second.
    EXPECT_GT(wav->Mono.size(), 44100u);
  }
  auto lines = first.LogMessages();
  EXPECT_EQ(lines.front().rfind("声库: ", 0), 0u) << lines.front();
  EXPECT_NE(lines.front().find(" (45 音节，基准 C4 / 261.6 Hz)"), std::string::npos) << lines.front();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "数据集完成：3 条 / 失败 0"), lines.end());

  // No bank is named, and the fixture's "bank" lies beside voicebanks/ rather than in it, so the
  // scan for a UTAU bank finds none.
  auto no_bank = test::RunTolvarine({"--makedataset", "ds3", "3"}, dir());
  EXPECT_EQ(no_bank.exitCode, 1);
  EXPECT_EQ(no_bank.LogMessages().back(), "没有可用的 UTAU 声库");
}

}  // namespace
}  // namespace tv
