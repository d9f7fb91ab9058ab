// Automatic oto generation on real WAV folders: timings per consonant, the Shift-JIS CRLF
// file, and the failures that must leave the old oto.ini alone.
#include "banktools/autooto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio/wav.h"
#include "core/encoding.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// A tone from start_sec to (length_sec − trail_sec), silence around it.
void writeVoice(const fs::path& path, double start_sec, double trail_sec, double length_sec = 1.0) {
  std::vector<double> x(static_cast<std::size_t>(length_sec * 44100), 0.0);
  // With times in whole hundredths of a second, the tone's edges fall on the 10 ms windows of
  // detectOnsetEnd, so the expected timings need no tolerance.
  for (std::size_t i = static_cast<std::size_t>(start_sec * 44100);
       i < static_cast<std::size_t>((length_sec - trail_sec) * 44100); ++i) {
    x[i] = 0.5 * std::sin(2 * M_PI * 220 * i / 44100.0);
  }
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_TRUE(WriteWAVMono(path.string(), x, 44100));
}

TEST(AutoOto, WritesShiftJISLinesWithConsonantTimings) {
  test::TempDir dir;
  // These times recur in the expected lines: an onset at 200 ms less 15 gives 185.0, and 300 ms of
  // trailing silence plus 20 gives -320.0.
  writeVoice(dir.path() / "か.wav", 0.2, 0.3);
  writeVoice(dir.path() / "ka.wav", 0.2, 0.3);
  writeVoice(dir.path() / "kya.wav", 0.2, 0.3);
  writeVoice(dir.path() / "あ_a.wav", 0.2, 0.3);
  writeVoice(dir.path() / "い_long.wav", 0.2, 0.3);
  // Near-silence ends at its last index, leaving a single trailing sample (0.02 ms), so the cutoff
  // prints as -20.0. The alias still has a head, "s", and with it 90 ms of consonant.
  writeVoice(dir.path() / "SILENT.WAV", 0, 1.0);  // all zeros, upper-case extension
  test::WriteFile(dir.path() / "broken.wav", "RIFF....");
  test::WriteFile(dir.path() / "README.txt", "not a sample");

  auto lines = AutoOto(dir.path().string(), false);
  ASSERT_TRUE(lines) << lines.error().text();
  // Six WAVs can be read and "あ_a.wav" gives two lines. "い_long.wav" gives one, because "long" is
  // not taken as romaji.
  EXPECT_EQ(lines->written, 7);
  EXPECT_EQ(lines->failed, 1);  // broken.wav
  std::string raw = test::ReadFile(dir.path() / "oto.ini");
  auto text = ShiftJISToUTF8(raw);
  ASSERT_TRUE(text);
  // Byte order of the names: ASCII first, then the kana.
  EXPECT_EQ(*text,
            "SILENT.WAV=SILENT,0.0,90.0,-20.0,76.5,36.0\r\n"
            "ka.wav=ka,185.0,55.0,-320.0,46.8,22.0\r\n"
            "kya.wav=kya,185.0,45.0,-320.0,38.2,18.0\r\n"
            "あ_a.wav=あ,185.0,25.0,-320.0,21.2,12.0\r\n"
            "あ_a.wav=a,185.0,25.0,-320.0,21.2,12.0\r\n"
            "い_long.wav=い,185.0,25.0,-320.0,21.2,12.0\r\n"
            "か.wav=か,185.0,55.0,-320.0,46.8,22.0\r\n");
  EXPECT_NE(raw, *text) << "the file is Shift-JIS, not UTF-8";
}

TEST(AutoOto, FailuresLeaveTheOldFile) {
  test::TempDir empty;
  test::WriteFile(empty.path() / "README.txt", "x");
  auto none = AutoOto(empty.path().string(), false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "目录里没有 wav: " + empty.path().string());

  test::TempDir chinese;
  // This simplified character has no Shift-JIS form. The recording itself is read without trouble,
  // so the failure comes from the encoding step, which runs before the old file is backed up or
  // replaced.
  writeVoice(chinese.path() / "说.wav", 0.1, 0.1);
  test::WriteFile(chinese.path() / "oto.ini", "old");
  auto bad = AutoOto(chinese.path().string(), false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text().rfind("oto.ini 编码转换失败: ", 0), 0u) << bad.error().text();
  EXPECT_EQ(test::ReadFile(chinese.path() / "oto.ini"), "old");

  // A folder that does not exist fails when it is opened for listing, before any name is gathered.
  EXPECT_FALSE(AutoOto((empty.path() / "missing").string(), false));
}

// A hand-tuned oto.ini is never lost: not when no WAV can be read, not when it is replaced
// (the previous one becomes oto.ini.bak, kept through a second identical run), and never
// written through when it is not a plain file.
TEST(AutoOto, KeepsTheUsersOtoIni) {
  const std::string tuned = "か.wav=か,12,34,-56,7,8\r\n";
  test::TempDir unreadable;
  test::WriteFile(unreadable.path() / "oto.ini", tuned);
  test::WriteFile(unreadable.path() / "か.wav", "RIFF....");
  auto none = AutoOto(unreadable.path().string(), false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text().rfind(
                "没有生成任何条目，oto.ini 未改动: 1 个文件失败（共 1 个），第一个: か.wav: ", 0),
            0u)
      << none.error().text();
  // Still only the two files put there: no oto.ini.bak and no temporary file was left behind.
  EXPECT_EQ(test::ReadTree(unreadable.path()).size(), 2u);
  EXPECT_EQ(test::ReadFile(unreadable.path() / "oto.ini"), tuned);

  test::TempDir bank;
  writeVoice(bank.path() / "か.wav", 0.2, 0.3);
  test::WriteFile(bank.path() / "oto.ini", tuned);
  // The first run saves the tuned text as oto.ini.bak. The second finds an oto.ini equal to what
  // it is about to write and leaves the backup alone; without that comparison it would overwrite
  // the tuned text with generated lines.
  for (int run = 0; run < 2; ++run) {
    auto lines = AutoOto(bank.path().string(), false);
    ASSERT_TRUE(lines) << lines.error().text();
    EXPECT_EQ(test::ReadFile(bank.path() / "oto.ini.bak"), tuned) << run;
  }
  EXPECT_NE(test::ReadFile(bank.path() / "oto.ini"), tuned);

  test::TempDir linked;
  writeVoice(linked.path() / "か.wav", 0.2, 0.3);
  // The link exists, so its content must be saved first; a device cannot be read as a regular
  // file, and the run stops there instead of writing to the link.
  fs::create_symlink("/dev/null", linked.path() / "oto.ini");
  auto refused = AutoOto(linked.path().string(), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "保留原 oto.ini 失败，未改动: read " +
                                        (linked.path() / "oto.ini").string() +
                                        ": not a regular file");
}

TEST(AutoOto, NamesHeadsAndOnsets) {
  struct AliasCase {
    const char* file;
    std::vector<std::string> aliases;
  };
  // In "dir.x/ka" the only dot stands before the separator, so it is not an extension and the name
  // stays whole. The last case has a byte order mark in front, which must not end up in the alias.
  for (const AliasCase& c : {AliasCase{"か_ka.wav", {"か", "ka"}}, AliasCase{"あ_long.wav", {"あ"}},
                             AliasCase{"か_2.wav", {"か"}}, AliasCase{"dir.x/ka", {"dir.x/ka"}},
                             AliasCase{"\xEF\xBB\xBFさ.wav", {"さ"}}}) {
    EXPECT_EQ(otoAliasesFromFile(c.file), c.aliases) << c.file;
  }
  struct HeadCase {
    const char* alias;
    const char* head;
  };
  // The pair "n" and "ん" shows both spellings of the syllabic n giving "N", and the empty alias
  // falls back to the vowel "a", so a head is never empty.
  for (const HeadCase& c :
       {HeadCase{"Sha", "sh"}, HeadCase{" kya ", "ky"}, HeadCase{"ja", "j"}, HeadCase{"", "a"},
        HeadCase{"n", "N"}, HeadCase{"ん", "N"}, HeadCase{"ka,x", "k"}, HeadCase{"tsu", "ts"}}) {
    EXPECT_EQ(otoPhonemeHead(c.alias), c.head) << c.alias;
  }
  EXPECT_EQ(otoConsonantForKana(U'し'), 95);
  EXPECT_EQ(otoConsonantForKana(U'x'), 0);
  // Zero means not listed rather than no consonant; AutoOto goes on to its default of 45 ms when
  // it sees this.
  EXPECT_EQ(otoConsonantMs("ky"), 0);
  EXPECT_FALSE(isRealRomaji("long"));
  EXPECT_FALSE(isRealRomaji("kyaa1"));
  EXPECT_TRUE(isRealRomaji("kyou"));

  EXPECT_EQ(detectOnsetEnd({}, 44100), (std::pair<std::size_t, std::size_t>{0, 0}));
  std::vector<double> quiet(1000, 1e-6);
  // A peak of 1e-6 is under the silence limit of 1e-5, so the end is the last index, 999, and not
  // the length of 1000 that a voiced file could give.
  EXPECT_EQ(detectOnsetEnd(quiet, 44100), (std::pair<std::size_t, std::size_t>{0, 999}));
}

}  // namespace
}  // namespace tv
