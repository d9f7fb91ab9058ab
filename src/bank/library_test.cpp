/*
 * Checks how bank folders are recognised, listed, picked out of an unpacked folder and found again
 * from a stored path. The tests build small folder trees under a TempDir and compare the results
 * as plain strings, counts and paths. The scan tests flatten their lists with namesOf, so one
 * comparison covers kind, name, entry count and order. Two pieces of state reach beyond a single
 * call: the DiffSinger counter, which its test clears again, and the working directory, which
 * ScopedChdir handles.
 */
#include "bank/library.h"

#include <gtest/gtest.h>

#include "bank/bank_fixture.h"
#include "bank/install.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::ScopedChdir;
using test::TempDir;
using test::WriteBank;
using test::WriteFile;

// Joins the three fields with colons, so a UTAU bank called multi with 4 entries reads
// "UTAU:multi:4".
std::vector<std::string> namesOf(const std::vector<BankInfo>& banks) {
  std::vector<std::string> out;
  for (const BankInfo& b : banks)
    out.push_back(b.Kind + ":" + b.Name + ":" + std::to_string(b.Count));
  return out;
}

// The contents are a run of 'x', so size alone decides: 16 bytes make oto.ini count and 15 do not,
// and for dsconfig.yaml the step lies between 7 and 8.
TEST(LibraryTest, BankFoldersNeedLargeEnoughFiles) {
  TempDir tmp;
  struct Case {
    const char* file;
    size_t bytes;
    bool bank;
  } cases[] = {
      {"oto.ini", 15, false},
      {"oto.ini", 16, true},
      {"dsconfig.yaml", 7, false},
      {"dsconfig.yaml", 8, true},
  };
  for (const Case& c : cases) {
    // The byte count is part of the folder name (oto.ini15, oto.ini16), so no case sees the file
    // of another.
    fs::path dir = tmp.path() / (std::string(c.file) + std::to_string(c.bytes));
    WriteFile(dir / c.file, std::string(c.bytes, 'x'));
    EXPECT_EQ(IsBankDir(dir.string()), c.bank) << c.file << " " << c.bytes;
  }
  fs::create_directories(tmp.path() / "d" / "oto.ini");  // a folder of that name
  EXPECT_FALSE(IsBankDir((tmp.path() / "d").string()));
  EXPECT_FALSE(IsBankDir((tmp.path() / "missing").string()));
}

// A bank recorded at several pitches has no oto.ini of its own, only a prefix.map beside its
// pitch folders: it is listed once, counting every folder's entries, with its kind of
// aliases.
TEST(LibraryTest, MultiPitchBanksListOnce) {
  TempDir tmp;
  fs::path root = tmp.path() / "vb";
  WriteBank(root / "multi" / "C4", "ka.wav=かC4,0\nsa.wav=さC4,0\n", {"ka.wav", "sa.wav"});
  WriteBank(root / "multi" / "E4", "ka.wav=かE4,0\nsa.wav=さE4,0\n", {"ka.wav", "sa.wav"});
  WriteFile(root / "multi" / "prefix.map", "C4\t\tC4\nE4\t\tE4\n");
  EXPECT_TRUE(IsBankDir((root / "multi").string()));
  // The expected 4 is the two lines of C4 plus the two of E4.
  std::vector<BankInfo> banks = ScanVoicebanksIn(root.string());
  EXPECT_EQ(namesOf(banks), (std::vector<std::string>{"UTAU:multi:4"}));
  ASSERT_EQ(banks.size(), 1u);
  EXPECT_EQ(banks[0].Aliases, "假名 CV");
  // Without the map the pitch folders are a group of two banks, as before.
  fs::remove(root / "multi" / "prefix.map");
  EXPECT_FALSE(IsBankDir((root / "multi").string()));
  EXPECT_EQ(ScanVoicebanksIn(root.string()).size(), 2u);
}

TEST(LibraryTest, ScanListsBanksAndOneLevelOfGroups) {
  TempDir tmp;
  fs::path root = tmp.path() / "vb";
  const std::string two = "a.wav=a,0,0,0\nb.wav=b,0,0,0\n";
  WriteBank(root / "zeta", two, {"a.wav", "b.wav"});
  WriteBank(root / "singer" / "A", "a.wav=a,0,0,0,0,0\n", {"a.wav"});
  WriteBank(root / "singer" / "B", two, {"a.wav", "b.wav"});
  WriteBank(root / "deep" / "x" / "bank", two, {"a.wav", "b.wav"});  // two levels down
  WriteBank(root / "named", two, {"a.wav", "b.wav"});
  // The name in character.txt replaces the folder name, so this bank is expected as Alpha and not
  // as named.
  WriteFile(root / "named" / "character.txt", "name=Alpha\n");
  // At 22 bytes this passes the size limit for oto.ini, yet it has no line that parses, and the
  // expected lists leave it out.
  WriteFile(root / "broken" / "oto.ini", "no usable line at all\n");
  WriteFile(root / "ds" / "dsconfig.yaml", "phonemes: p.json\n");
  WriteFile(root / "file.txt", "not a folder");

  // Without a DiffSinger reader, DiffSinger banks are left out.
  EXPECT_EQ(namesOf(ScanVoicebanksIn(root.string())),
            (std::vector<std::string>{"UTAU:A:1", "UTAU:Alpha:2", "UTAU:B:2", "UTAU:zeta:2"}));

  // The fixed 42 shows that the count of a DiffSinger bank comes from this callback and not from
  // the files.
  SetDiffSingerCounter([](const std::string&) -> Result<int> { return 42; });
  std::vector<BankInfo> banks = ScanVoicebanksIn(root.string());
  // The counter stays set after the scan, so it is cleared here; otherwise later scans in the same
  // process would list DiffSinger banks too.
  SetDiffSingerCounter(nullptr);
  // The order follows the listed names, not the paths: Alpha from the folder named stands between
  // A and B, which both lie in singer.
  EXPECT_EQ(namesOf(banks), (std::vector<std::string>{"UTAU:A:1", "UTAU:Alpha:2", "UTAU:B:2",
                                                      "DiffSinger:ds:42", "UTAU:zeta:2"}));
  EXPECT_EQ(banks[0].Dir, (root / "singer" / "A").string());
  EXPECT_EQ(banks[1].Art.Name, "Alpha");
  EXPECT_TRUE(ScanVoicebanksIn((tmp.path() / "missing").string()).empty());
}

TEST(LibraryTest, FindBankRootPrefersLargerAndShallowerBanks) {
  TempDir tmp;
  // Gives n lines with distinct aliases a0, a1 and so on, so none is dropped as a duplicate and
  // the entry count is n.
  auto lines = [](int n) {
    std::string oto;
    for (int i = 0; i < n; ++i)
      oto += "a" + std::to_string(i) + ".wav=a" + std::to_string(i) + ",0\n";
    return oto;
  };
  fs::path top = tmp.path() / "pack";
  WriteFile(top / "readme.txt", "x");
  WriteFile(top / "a_small" / "oto.ini", lines(5));
  WriteFile(top / "b_big" / "oto.ini", lines(40));
  // By the sum noted here c/d gets 890 and b_big 904, so a bank one level deeper loses despite 900
  // entries against 40. With 1200 entries it gets 920 and wins.
  WriteFile(top / "c" / "d" / "oto.ini", lines(900));  // 90 - 200 + 1000 < 4 - 100 + 1000
  // By the same sum this folder would reach 500 - 400 + 1000 = 1100 and win, so the expectations
  // below hold only while the search stops above depth 4.
  WriteFile(top / "c" / "d" / "e" / "f" / "oto.ini", lines(5000));  // depth 4: not visited
  EXPECT_EQ(FindBankRoot(top.string()), (top / "b_big").string());
  WriteFile(top / "c" / "d" / "oto.ini", lines(1200));  // 120 - 200 + 1000 > 4 - 100 + 1000
  EXPECT_EQ(FindBankRoot(top.string()), (top / "c" / "d").string());
  // A folder that is itself a bank is its own root.
  EXPECT_EQ(FindBankRoot((top / "b_big").string()), (top / "b_big").string());
  EXPECT_EQ(FindBankRoot((tmp.path() / "missing").string()), "");
  // No WAV files were written, so the count rests on the oto.ini lines alone.
  EXPECT_EQ(otoEntryCount((top / "b_big").string()), 40);
}

TEST(LibraryTest, ResolveBankPathFindsInstalledBanksByName) {
  TempDir tmp;
  // The expected paths are relative, so voicebanks must lie in the working directory.
  ScopedChdir cd(tmp.path());
  WriteBank("voicebanks/teto", "a.wav=a,0,0,0,0,0\n", {});
  WriteBank("voicebanks/group/miku", "a.wav=a,0,0,0,0,0\n", {});
  // A path that no longer exists is matched by its last parts under voicebanks, with either kind
  // of slash. A group folder has to match as well: group/miku is found, while other/miku comes
  // back unchanged although a miku exists in another group.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"/elsewhere/teto", "voicebanks/teto"},
      {"C:\\Users\\x\\voicebanks\\teto", "voicebanks/teto"},
      {"/old/group/miku", "voicebanks/group/miku"},
      {"/old/other/miku", "/old/other/miku"},
      {"voicebanks", "voicebanks"},  // exists: unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveBankPath(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tv
