// Banks as singers publish them: several oto.ini files (one per recorded pitch), names stored
// decomposed, alias variants.
#include "bank/oto_files.h"

#include <gtest/gtest.h>

#include "bank/bank_check.h"
#include "bank/bank_fixture.h"
#include "bank/lower.h"
#include "bank/voicebank.h"
#include "core/text.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBank;
using test::WriteFile;

std::shared_ptr<Voicebank> mustLoad(const fs::path& dir) {
  auto bank = LoadVoicebank(dir.string());
  EXPECT_TRUE(bank) << (bank ? "" : bank.error().text());
  return bank ? *bank : nullptr;
}

// Root and sub-folders each name their files relative to their own folder; on an alias
// defined twice the root wins, then the sub-folders in name order.
TEST(OtoFilesTest, RootAndSubFoldersMergeWithRootFirst) {
  TempDir tmp;
  const fs::path bank = tmp.path() / "bank";
  WriteBank(bank, "a.wav=あ,0\na.wav=か,0\n", {"a.wav"}, 262);
  WriteBank(bank / "B", "a.wav=か,0\na.wav=きB,0\nb.wav=さ,0\n", {"a.wav", "b.wav"}, 440);
  WriteBank(bank / "A", "a.wav=さ,0\na.wav=きA,0\n", {"a.wav"}, 330);
  WriteFile(bank / "empty" / "readme.txt", "no oto here");

  auto vb = mustLoad(bank);
  ASSERT_TRUE(vb);
  EXPECT_EQ(vb->Dir, bank.string());
  EXPECT_EQ(vb->Entries.size(), 5u);  // あ か さ きA きB
  struct Want {
    const char* alias;
    const char* folder;
    double hz;
  } wants[] = {{"か", "", 262}, {"さ", "A", 330}, {"きa", "A", 330}, {"きb", "B", 440}};
  for (const Want& w : wants) {
    ASSERT_TRUE(vb->Entries.contains(w.alias)) << w.alias;
    const OtoEntry& e = vb->Entries.at(w.alias);
    EXPECT_EQ(e.Folder, w.folder) << w.alias;
    EXPECT_EQ(e.File, "a.wav") << w.alias;
    EXPECT_NEAR(vb->SampleF0(e), w.hz, w.hz * 0.02) << w.alias;
  }
  // Same file name in two folders: two samples, two cache keys.
  EXPECT_NE(vb->SampleKey(vb->Entries.at("か")), vb->SampleKey(vb->Entries.at("さ")));
  EXPECT_EQ(vb->Order().front(), "あ");
}

TEST(OtoFilesTest, SubFoldersWithoutRootFile) {
  TempDir tmp;
  const fs::path bank = tmp.path() / "bank";
  WriteBank(bank / "C4", "ka.wav=kaC4,0\n", {"ka.wav"});
  WriteBank(bank / "E4", "ka.wav=kaE4,0\n", {"ka.wav"});
  auto vb = mustLoad(bank);
  ASSERT_TRUE(vb);
  EXPECT_EQ(vb->Dir, bank.string());
  EXPECT_EQ(vb->Entries.size(), 2u);
  EXPECT_EQ(vb->Entries.at("kae4").Folder, "E4");

  // A single sub-folder stays the bank folder itself, as before.
  fs::remove_all(bank / "E4");
  vb = mustLoad(bank);
  ASSERT_TRUE(vb);
  EXPECT_EQ(vb->Dir, (bank / "C4").string());
  EXPECT_EQ(vb->Entries.at("kac4").Folder, "");
  EXPECT_FALSE(vb->Sample(vb->Entries.at("kac4")).empty());
}

// Sub-folders that lead back to the bank (or to each other) are read once: no loop, no
// doubled entries.
TEST(OtoFilesTest, LinksBackToTheBankAreReadOnce) {
  TempDir tmp;
  const fs::path bank = tmp.path() / "bank";
  WriteBank(bank, "a.wav=あ,0\n", {"a.wav"});
  WriteBank(bank / "low", "a.wav=あL,0\n", {"a.wav"});
  fs::create_directory_symlink(bank, bank / "self");
  fs::create_directory_symlink(bank / "low", bank / "zlow");
  fs::create_directory_symlink(tmp.path(), bank / "parent");
  auto layout = findOtoFiles(bank.string());
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->otos.size(), 2u);
  EXPECT_EQ(layout->otos[1].folder, "low");
  auto vb = mustLoad(bank);
  ASSERT_TRUE(vb);
  EXPECT_EQ(vb->Entries.size(), 2u);
}

// Banks zipped on some systems store kana decomposed (か as か + U+3099), in file names on
// disk and in oto.ini; lookups compare the composed forms.
TEST(OtoFilesTest, DecomposedNamesMatchComposedOnes) {
  const std::string ga = "\xE3\x81\x8C";                  // が, composed
  const std::string gaNFD = "\xE3\x81\x8B\xE3\x82\x99";   // か + combining voiced mark
  const std::string po = "\xE3\x81\xBD";                  // ぽ
  const std::string poNFD = "\xE3\x81\xBB\xE3\x82\x9A";   // ほ + combining semi-voiced mark
  TempDir tmp;
  // oto.ini composed, files decomposed; and the other way round.
  WriteBank(tmp.path(), ga + ".wav=" + ga + ",0\n" + poNFD + ".wav=" + poNFD + ",0\n",
            {gaNFD + ".wav", po + ".wav"});
  auto vb = mustLoad(tmp.path());
  ASSERT_TRUE(vb);
  for (const std::string& lyric : {ga, gaNFD, po, poNFD, std::string("ga"), std::string("po")}) {
    const OtoEntry* e = vb->ResolveVCV("-", lyric);
    ASSERT_TRUE(e) << lyric;
    EXPECT_FALSE(vb->Sample(*e).empty()) << lyric;
  }
  EXPECT_EQ(vb->Resolve(gaNFD), vb->Resolve(ga));
}

// A bank as an archiver that stores names decomposed zips it: python3 writes the zip (file
// names in NFD, oto.ini encoded to Shift-JIS by its own codec) and unpacks it again. Every
// voiced kana still finds its recording, and the check-up finds no missing or unused file.
TEST(OtoFilesTest, BankZippedWithDecomposedNames) {
  constexpr const char* kZipDecomposed = R"(
import os, sys, unicodedata, zipfile
src, archive, dest = sys.argv[1:4]
with zipfile.ZipFile(archive, "w") as z:
    for name in sorted(os.listdir(src)):
        data = open(os.path.join(src, name), "rb").read()
        if name == "oto.ini":
            data = data.decode("utf-8").encode("shift_jis")
        z.writestr("bank/" + unicodedata.normalize("NFD", name), data)
zipfile.ZipFile(archive).extractall(dest)
)";
  TempDir tmp;
  const fs::path staging = tmp.path() / "staging", bank = tmp.path() / "unzipped" / "bank";
  std::vector<std::string> voiced;
  std::string oto;
  for (char32_t cp : std::u32string(U"がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ")) {
    voiced.push_back(EncodeUtf8(cp));
    test::WriteTone(staging / (voiced.back() + ".wav"), 262, 0.3);
    oto += voiced.back() + ".wav=" + voiced.back() + ",0,0,0,0,0\r\n";
  }
  WriteFile(staging / "oto.ini", oto);
  auto zipped =
      RunProcess({"python3", "-c", kZipDecomposed, staging.string(),
                  (tmp.path() / "bank.zip").string(), (tmp.path() / "unzipped").string()});
  ASSERT_TRUE(zipped && zipped->Succeeded()) << (zipped ? zipped->err : zipped.error().text());
  size_t decomposed = 0;
  for (const auto& e : fs::directory_iterator(bank)) {
    const std::string name = e.path().filename().string();
    decomposed += name != NFCText(name);
  }
  EXPECT_EQ(decomposed, voiced.size());

  auto vb = mustLoad(bank);
  ASSERT_TRUE(vb);
  EXPECT_EQ(vb->Entries.size(), voiced.size());
  for (const std::string& kana : voiced) {
    const OtoEntry* e = vb->ResolveVCV("-", kana);
    ASSERT_TRUE(e) << kana;
    EXPECT_FALSE(vb->Sample(*e).empty()) << kana;
  }
  auto check = CheckUtauBank(bank.string());
  ASSERT_TRUE(check);
  for (const BankFinding& f : check->Findings) {
    EXPECT_TRUE(f.Code == "encoding" || f.Code == "coverage-kana") << f.Text;
    if (f.Code == "encoding") EXPECT_NE(f.Text.find("Shift-JIS"), std::string::npos) << f.Text;
  }
}

TEST(OtoFilesTest, VariantsAndByteOrderMark) {
  TempDir tmp;
  WriteBank(tmp.path(), "\xEF\xBB\xBF" "a.wav=か,0\nb.wav=か2,0\nc.wav=か3,0\n",
            {"a.wav", "b.wav", "c.wav"});
  auto vb = mustLoad(tmp.path());
  ASSERT_TRUE(vb);
  EXPECT_EQ(vb->Order(), (std::vector<std::string>{"か", "か2", "か3"}));
  EXPECT_EQ(vb->Resolve("か2")->File, "b.wav");
  EXPECT_EQ(vb->Resolve("か3")->File, "c.wav");
  EXPECT_EQ(vb->Resolve("か")->File, "a.wav");
}

// Each file gets its own encoding guess.
TEST(OtoFilesTest, EachFileItsOwnEncoding) {
  TempDir tmp;
  const fs::path bank = tmp.path() / "bank";
  WriteBank(bank, "\x82\xA0.wav=\x82\xA0,0\n", {"あ.wav"});                  // Shift-JIS あ
  WriteBank(bank / "sub", "\xB0\xA1.wav=\xB0\xA1,0\n", {"啊.wav"});          // GBK 啊
  auto root = readOtoFile((bank / "oto.ini").string(), bank.string());
  auto sub = readOtoFile((bank / "sub" / "oto.ini").string(), (bank / "sub").string());
  ASSERT_TRUE(root && sub);
  EXPECT_EQ(root->encoding, "Shift-JIS");
  EXPECT_EQ(sub->encoding, "GBK");
  EXPECT_GT(root->score, root->runnerUp);
  auto vb = mustLoad(bank);
  ASSERT_TRUE(vb);
  EXPECT_TRUE(vb->Entries.contains("あ"));
  EXPECT_TRUE(vb->Entries.contains("啊"));
}

}  // namespace
}  // namespace tv
