/*
 * Writes small voice banks into temporary folders, loads them and checks the entries, sample
 * regions, pitches and alias counts that come back. A load takes the folder as it stands, so a
 * bank's files go to disk first and a later change needs a second load. Where exact cuts matter
 * the recording is a one-second ramp from 0 towards 0.5, so a region's first value tells where it
 * starts as surely as its size tells how long it is.
 */
#include "bank/voicebank.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "bank/bank_fixture.h"
#include "core/encoding.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBank;
using test::WriteFile;
using test::WriteTone;

// A failed load is recorded here and comes back as nullptr, so callers assert on the pointer
// before they use it. The check is an EXPECT because a gtest ASSERT needs a function that returns
// void.
std::shared_ptr<Voicebank> mustLoad(const std::string& dir) {
  auto bank = LoadVoicebank(dir);
  EXPECT_TRUE(bank) << (bank ? "" : bank.error().text());
  return bank ? *bank : nullptr;
}

TEST(VoicebankTest, LegacyEncodingsLoadThroughTheCandidateThatMatchesFiles) {
  const std::string utf8 = "あ.wav=あ,0\nか.wav=か,0\n啊.wav=啊,0\n";
  // GBK bytes of the same text (kana and the ideograph are in GB2312).
  const std::string gbk =
      "\xA4\xA2.wav=\xA4\xA2,0\n\xA4\xAB.wav=\xA4\xAB,0\n\xB0\xA1.wav=\xB0\xA1,0\n";
  // The Shift-JIS case leaves out the third line, so the checks below ask for あ and か only, which
  // all four cases share.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf8", utf8},
      {"utf8-bom", "\xEF\xBB\xBF" + utf8},
      {"sjis", *UTF8ToShiftJIS("あ.wav=あ,0\nか.wav=か,0\n")},
      {"gbk", gbk},
  };
  // Every non-ASCII byte of the GBK text lies between A1 and DF, where Shift-JIS has its
  // half-width katakana, so the bytes decode without error either way. The names of the recordings
  // on disk are what tell the two readings apart.
  for (const Case& c : cases) {
    TempDir tmp;
    WriteBank(tmp.path(), c.bytes, {"あ.wav", "か.wav", "啊.wav"});
    auto bank = mustLoad(tmp.path().string());
    ASSERT_TRUE(bank) << c.name;
    ASSERT_TRUE(bank->Entries.contains("あ")) << c.name;
    EXPECT_EQ(bank->Entries.at("か").File, "か.wav") << c.name;
    EXPECT_FALSE(bank->Sample(bank->Entries.at("あ")).empty()) << c.name;
  }
}

TEST(VoicebankTest, SampleRegionsFollowOffsetAndCutoff) {
  TempDir tmp;
  WriteBank(tmp.path(),
            "a.wav=あ,100,0,-300\n"
            "a.wav=い,500,0,300\n"
            "a.wav=う,900,0,-60\n"  // 50 ms or less would remain: plays to the end
            "a.wav=え,2000\n"       // offset beyond the end
            "A.WAV=お,0\n"          // found case-insensitively
            "missing.wav=ん,0\n",
            {});
  WriteTone(tmp.path() / "a.wav", 0, 1.0);
  auto bank = mustLoad(tmp.path().string());
  ASSERT_TRUE(bank);
  const double step = 0.5 / 44100;  // ramp increment per sample
  auto a = bank->Sample(bank->Entries.at("あ"));
  // At 44 100 Hz, 100 ms is 4410 samples and 300 ms is 13 230, which leaves 26 460. The cutoff of
  // い is positive and takes its 300 ms off the end of the file just the same.
  ASSERT_EQ(a.size(), 44100u - 4410 - 13230);
  EXPECT_NEAR(a.front(), 4410 * step, 1e-4);
  auto i = bank->Sample(bank->Entries.at("い"));
  EXPECT_EQ(i.size(), 44100u - 22050 - 13230);
  // An offset of 900 ms and a cut of 60 ms would leave 40 ms, so the cut is ignored and the last
  // 100 ms, 4410 samples, remain.
  EXPECT_EQ(bank->Sample(bank->Entries.at("う")).size(), 44100u - 39690);
  EXPECT_TRUE(bank->Sample(bank->Entries.at("え")).empty());
  EXPECT_EQ(bank->Sample(bank->Entries.at("お")).size(), 44100u);
  EXPECT_TRUE(bank->Sample(bank->Entries.at("ん")).empty());
  EXPECT_EQ(bank->SampleF0(bank->Entries.at("ん")), 0);
}

// Names in oto.ini that lead out of the bank folder are dropped, so a recording elsewhere is
// never sung; names of devices and pipes inside it are never read (they would never end), nor
// is a character.txt that links to a device.
TEST(VoicebankTest, NamesLeadingOutOrToDevicesAreNotRead) {
  TempDir tmp;
  fs::path bank = tmp.path() / "a" / "b" / "bank";
  std::string up;
  // One "../" for each folder between the bank and the root, so that the name for b reaches the
  // real /dev/zero wherever the temporary folder lies.
  for (auto p = bank; p != p.root_path(); p = p.parent_path()) up += "../";
  WriteBank(bank,
            "/dev/zero=a,0\n" + up +
                "dev/zero=b,0\nnull=c,0\n../../outside.wav=d,0\n"
                "..\\..\\outside.wav=e,0\nin.wav=f,0\n",
            {"in.wav"});
  WriteTone(tmp.path() / "a" / "outside.wav", 0, 1.0);
  // Nothing opens this pipe for writing, so a load or Sample call that opened it for reading would
  // hang the test instead of failing it.
  ASSERT_EQ(mkfifo((bank / "null").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", bank / "character.txt");
  auto vb = mustLoad(bank.string());
  ASSERT_TRUE(vb);
  EXPECT_EQ(vb->Name, "bank");
  for (const char* alias : {"b", "d", "e"}) EXPECT_FALSE(vb->Entries.contains(alias)) << alias;
  // The absolute name of a stays listed, unlike the names that climb out with "..", but it gives
  // no sample below.
  EXPECT_EQ(vb->Order(), (std::vector<std::string>{"a", "c", "f"}));
  for (const char* alias : {"a", "c"}) {
    EXPECT_TRUE(vb->Sample(vb->Entries.at(alias)).empty()) << alias;
  }
  EXPECT_FALSE(vb->Sample(vb->Entries.at("f")).empty());
}

TEST(VoicebankTest, ResamplesOtherRates) {
  TempDir tmp;
  WriteBank(tmp.path(), "a.wav=あ,100\n", {});
  WriteTone(tmp.path() / "a.wav", 0, 1.0, 48000);
  auto bank = mustLoad(tmp.path().string());
  ASSERT_TRUE(bank);
  auto a = bank->Sample(bank->Entries.at("あ"));
  // Resampling may round the length, hence the tolerance of two samples around 39 690.
  EXPECT_NEAR(static_cast<double>(a.size()), 44100 - 4410, 2);
  EXPECT_NEAR(a.front(), 0.5 * 0.1, 1e-3);  // the ramp's value at 100 ms
}

TEST(VoicebankTest, FolderNameSubfolderAndCharacterName) {
  TempDir tmp;
  WriteBank(tmp.path() / "teto" / "sub", "a.wav=a,0\n", {"a.wav"});
  auto bank = mustLoad((tmp.path() / "teto").string());
  ASSERT_TRUE(bank);
  // The parent holds no oto.ini, so the bank settles on its sub-folder, and the name follows that
  // folder rather than the one asked for.
  EXPECT_EQ(bank->Dir, (tmp.path() / "teto" / "sub").string());
  EXPECT_EQ(bank->Name, "sub");

  WriteFile(tmp.path() / "teto" / "sub" / "character.txt",
            *UTF8ToShiftJIS("author=x\r\nNaMe=  重音テト  \r\nname=second\r\n"));
  bank = mustLoad((tmp.path() / "teto" / "sub").string());
  ASSERT_TRUE(bank);
  // The key matches in any letter case, the spaces around the value go, and the first of the two
  // name lines wins.
  EXPECT_EQ(bank->Name, "重音テト");
}

TEST(VoicebankTest, LoadErrors) {
  TempDir tmp;
  auto none = LoadVoicebank(tmp.path().string());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "这个目录里没有 oto.ini：" + tmp.path().string());

  // The same folder now has an oto.ini, but its one line that is not a comment gives no alias, so
  // the load still fails, with the other message.
  WriteFile(tmp.path() / "oto.ini", "; only comments\nx.wav=\n");
  auto empty = LoadVoicebank(tmp.path().string());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "oto.ini 里没有可用条目");
}

TEST(VoicebankTest, BasePitchIsTheMedianOfSampledEntries) {
  struct Case {
    double hz;
    int files;
    int want;
  } cases[] = {{262, 5, 60}, {440, 5, 69}, {440, 2, 60}};
  for (const Case& c : cases) {
    TempDir tmp;
    std::string oto;
    std::vector<std::string> files;
    for (int i = 0; i < c.files; ++i) {
      files.push_back("s" + std::to_string(i) + ".wav");
      oto += files.back() + "=s" + std::to_string(i) + ",0\n";
    }
    WriteBank(tmp.path(), oto, files, c.hz);
    auto bank = mustLoad(tmp.path().string());
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->BasePitch, c.want) << c.hz << " Hz, " << c.files << " files";
    EXPECT_NEAR(bank->SampleF0(bank->Entries.at("s0")), c.hz, c.hz * 0.02);
  }
}

// Render threads share the active bank: samples, pitches and counters stay consistent.
TEST(VoicebankTest, SharedBetweenThreads) {
  TempDir tmp;
  std::string oto = "- か.wav=- か,0\na か.wav=a か,0\n";
  std::vector<std::string> files = {"- か.wav", "a か.wav"};
  for (int i = 0; i < 8; ++i) {
    files.push_back("x" + std::to_string(i) + ".wav");
    oto += files.back() + "=x" + std::to_string(i) + ",10\n";
  }
  WriteBank(tmp.path(), oto, files, 330);
  auto bank = mustLoad(tmp.path().string());
  ASSERT_TRUE(bank);
  constexpr int kThreads = 8, kRounds = 20;
  std::vector<std::thread> threads;
  std::vector<size_t> sizes(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // Each thread adds to its own element of sizes, so the vector needs no lock; only the bank is
    // shared.
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        for (int i = 0; i < 8; ++i) {
          const OtoEntry& e = bank->Entries.at("x" + std::to_string(i));
          sizes[t] += bank->Sample(e).size();
          bank->SampleF0(e);
        }
        // The romaji "ka" is found as か, so this call hits "a か" and the next one hits "- か": 8
        // threads times 20 rounds gives 160 of each.
        bank->ResolveVCV("a", "ka");
        bank->ResolveVCV("-", "ka");
      }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t s : sizes) EXPECT_EQ(s, sizes[0]);
  EXPECT_EQ(bank->VCVStats(), std::make_pair(kThreads * kRounds, kThreads * kRounds));
}

}  // namespace
}  // namespace tv
