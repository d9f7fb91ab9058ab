/*
 * Builds small UTAU banks on disk, damages them in one known way and compares the finding codes
 * with the expected list. The base is a bank with one recording and one line per basic kana that
 * passes the check, so whatever appears afterwards comes from the damage. Where a fix exists, its
 * output is renamed over oto.ini, loaded and checked again. Further tests cover encodings, several
 * folders, very large input, coverage of other alias styles and the shortening of reports.
 */
#include "bank/bank_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "bank/bank_coverage.h"
#include "bank/bank_fixture.h"
#include "bank/voicebank.h"
#include "core/encoding.h"
#include "core/pinyin.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;
using test::WriteTone;

// One line per basic kana: its own 300 ms recording, offset 50, consonant 80, cut-off 100 ms
// from the end, preutterance 60, overlap 20 — inside every limit.
std::string soundLine(const std::string& kana) {
  // In 300 ms the region runs from 50 to 200, a span of 150. The consonant ends at 130, and 60 and
  // 20 lie within the span, so changing one number can break one rule at a time.
  return kana + ".wav=" + kana + ",50,80,-100,60,20";
}

// Recordings and lines match one to one; an extra or missing one on either side would already be a
// fault.
void writeSoundBank(const fs::path& dir) {
  std::string oto;
  for (const std::string& kana : BasicKana()) {
    WriteTone(dir / (kana + ".wav"), 300, 0.3);
    oto += soundLine(kana) + "\n";
  }
  WriteFile(dir / "oto.ini", oto);
}

// Replaces the line of か.
void setKaLine(const fs::path& dir, const std::string& line) {
  std::string oto = test::ReadFile(dir / "oto.ini");
  const std::string old = soundLine("か");
  // The original line of か must still be there: if find misses it, replace throws. So this works
  // once per bank.
  oto.replace(oto.find(old), old.size(), line);
  WriteFile(dir / "oto.ini", oto);
}

void appendLine(const fs::path& dir, const std::string& line) {
  WriteFile(dir / "oto.ini", test::ReadFile(dir / "oto.ini") + line + "\n");
}

// Errors and warnings only: the notes (encoding) come with every bank.
std::vector<std::string> faultCodes(const BankCheck& check) {
  // Keeps the order of the findings, and duplicates too, so comparing with a list of one code also
  // proves that nothing else was reported.
  std::vector<std::string> codes;
  for (const BankFinding& f : check.Findings) {
    if (f.Level != FindingLevel::Info) codes.push_back(f.Code);
  }
  return codes;
}

// A failed check is recorded without ending the test, and an empty report comes back so the caller
// can go on.
BankCheck mustCheck(const fs::path& dir) {
  auto check = CheckUtauBank(dir.string());
  EXPECT_TRUE(check) << (check ? "" : check.error().text());
  return check ? *check : BankCheck{};
}

TEST(BankCheckTest, ASoundBankHasNoFaults) {
  TempDir tmp;
  writeSoundBank(tmp.path());
  BankCheck check = mustCheck(tmp.path());
  EXPECT_EQ(faultCodes(check), std::vector<std::string>{});
  // The one finding left is the note on how the encoding was chosen.
  ASSERT_EQ(check.Findings.size(), 1u);
  EXPECT_EQ(check.Findings[0].Code, "encoding");
  EXPECT_NE(check.Findings[0].Text.find("UTF-8"), std::string::npos) << check.Findings[0].Text;
  EXPECT_NE(check.Summary.find("46 个条目"), std::string::npos) << check.Summary;
  EXPECT_NE(check.Summary.find("假名 CV"), std::string::npos) << check.Summary;
}

// Each broken bank has one fault; the check names that fault and nothing else, and the fix
// (where there is one) gives a bank that loads and passes.
TEST(BankCheckTest, EachFaultIsNamedAloneAndFixed) {
  // The expected texts are often computed: consonant 200 from offset 50 ends at 250, which the
  // message shows. The first offset case, 400 in a 300 ms recording, is also why the cut-off must
  // stay silent, since moving the offset to 200 leaves no region before the old end.
  struct Case {
    const char* code;
    std::function<void(const fs::path&)> breakIt;
    // False where no line has a wrong value or an unusable file: a duplicate alias, an unused
    // recording or a missing kana is not repaired.
    bool fixable;
    const char* mentions;  // text the finding must contain
  } cases[] = {
      {"file-missing", [](const fs::path& d) { fs::remove(d / "か.wav"); }, true, "か.wav"},
      {"file-unreadable", [](const fs::path& d) { WriteFile(d / "か.wav", "not a wav"); }, true,
       "か.wav"},
      {"file-outside", [](const fs::path& d) { appendLine(d, "../か.wav=か2,50,80,-100,60,20"); },
       true, "か2"},
      {"offset-outside", [](const fs::path& d) { setKaLine(d, "か.wav=か,400,80,-100,60,20"); },
       true, "400"},
      {"offset-outside", [](const fs::path& d) { setKaLine(d, "か.wav=か,-5,80,-100,60,20"); },
       true, "-5"},
      {"cutoff-outside", [](const fs::path& d) { setKaLine(d, "か.wav=か,50,80,-280,60,20"); },
       true, "-280"},
      {"cutoff-before-consonant",
       [](const fs::path& d) { setKaLine(d, "か.wav=か,50,200,-100,60,20"); }, true, "250"},
      {"preutter-outside", [](const fs::path& d) { setKaLine(d, "か.wav=か,50,80,-100,500,20"); },
       true, "500"},
      {"preutter-outside", [](const fs::path& d) { setKaLine(d, "か.wav=か,50,80,-100,-10,20"); },
       true, "-10"},
      {"overlap-outside", [](const fs::path& d) { setKaLine(d, "か.wav=か,50,80,-100,60,-80"); },
       true, "-80"},
      {"alias-duplicate", [](const fs::path& d) { appendLine(d, "さ.wav=か,50,80,-100,60,20"); },
       false, "第 47 行"},
      {"wav-unused", [](const fs::path& d) { WriteTone(d / "extra.wav", 300, 0.3); }, false,
       "extra.wav"},
      {"coverage-kana",
       [](const fs::path& d) {
         std::string oto = test::ReadFile(d / "oto.ini");
         // The extra character is the newline; otherwise an empty line would stay behind.
         oto.erase(oto.find(soundLine("ぬ")), soundLine("ぬ").size() + 1);
         WriteFile(d / "oto.ini", oto);
         // Without its line the recording would be reported as unused, a second fault beside the
         // missing kana.
         fs::remove(d / "ぬ.wav");
       },
       false, "ぬ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " / " + c.mentions);
    TempDir tmp;
    // One level below the temporary folder, so that the path starting with ../ leaves the bank but
    // not the test's own directory.
    const fs::path bank = tmp.path() / "bank";
    writeSoundBank(bank);
    c.breakIt(bank);
    BankCheck check = mustCheck(bank);
    // Has to stop the test on failure, because the search below dereferences its result without
    // testing it.
    ASSERT_EQ(faultCodes(check), std::vector<std::string>{c.code});
    const BankFinding& f =
        *std::find_if(check.Findings.begin(), check.Findings.end(),
                      [](const BankFinding& x) { return x.Level != FindingLevel::Info; });
    EXPECT_NE(f.Text.find(c.mentions), std::string::npos) << f.Text;

    const std::string before = test::ReadFile(bank / "oto.ini");
    auto written = FixUtauBank(bank.string());
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(test::ReadFile(bank / "oto.ini"), before);  // never over the original
    // Nothing to repair means no .fixed file at all, not an unchanged copy.
    if (!c.fixable) {
      EXPECT_TRUE(written->empty());
      continue;
    }
    ASSERT_EQ(*written, std::vector<std::string>{(bank / "oto.ini").string() + ".fixed"});
    // Puts the fix in place of the original, which shows that the written file is a complete
    // oto.ini and not just the changed lines.
    fs::rename(bank / "oto.ini.fixed", bank / "oto.ini");
    ASSERT_TRUE(LoadVoicebank(bank.string()));
    // Counts errors alone, since a fix may leave warnings: dropping the line of an unreadable
    // か.wav leaves a recording without a line and a kana that cannot be sung.
    EXPECT_EQ(mustCheck(bank).Count(FindingLevel::Error), 0);
  }
}

// The fix keeps the file's encoding and every line it does not need to touch.
TEST(BankCheckTest, FixKeepsShiftJISAndUntouchedLines) {
  TempDir tmp;
  writeSoundBank(tmp.path());
  setKaLine(tmp.path(), "か.wav=か,50,80,-100,60,20 ");  // trailing space: untouched, kept
  // The comment moves the kana lines down by one. If the parser and the fix numbered lines
  // differently, the wrong line would be rewritten. It also mixes CRLF with the LF of the other
  // lines.
  std::string oto = "; comment\r\n" + test::ReadFile(tmp.path() / "oto.ini");
  // Region 50 to 200 gives a span of 150, so the preutterance of 900 is expected as 150.
  const std::string bad = "き.wav=き,50,80,-100,900,20";
  oto.replace(oto.find(soundLine("き")), soundLine("き").size(), bad);
  WriteFile(tmp.path() / "oto.ini", *UTF8ToShiftJIS(oto));
  BankCheck check = mustCheck(tmp.path());
  EXPECT_EQ(faultCodes(check), std::vector<std::string>{"preutter-outside"});
  // The encoding notes are added before the entries are reviewed, so the first finding is the one
  // about Shift-JIS.
  EXPECT_NE(check.Findings[0].Text.find("Shift-JIS"), std::string::npos);
  auto written = FixUtauBank(tmp.path().string());
  ASSERT_TRUE(written && written->size() == 1u);
  auto fixed = ShiftJISToUTF8(test::ReadFile(tmp.path() / "oto.ini.fixed"));
  ASSERT_TRUE(fixed);
  // Derived from the input by changing one number, so a lost space, carriage return or comment
  // would fail the comparison.
  std::string want = oto;
  want.replace(want.find(bad), bad.size(), "き.wav=き,50,80,-100,150,20");
  EXPECT_EQ(*fixed, want);
}

// Several oto.ini files: findings name the folder of the line; links back to the bank and
// thousands of entries with a one-megabyte line load and check without loops or hangs.
TEST(BankCheckTest, MultiFolderAndBadInput) {
  TempDir tmp;
  const fs::path bank = tmp.path() / "bank";
  writeSoundBank(bank);
  WriteTone(bank / "B" / "x.wav", 300, 0.3);
  // か is already defined in the root, so this line is the duplicate. It still names x.wav, which
  // is why no unused recording is expected.
  WriteFile(bank / "B" / "oto.ini", "x.wav=か,50,80,-100,60,20\n");
  // A link inside the bank to the bank itself: following it would never end or would find the same
  // entries again as duplicates.
  fs::create_directory_symlink(bank, bank / "loop");
  BankCheck check = mustCheck(bank);
  ASSERT_EQ(faultCodes(check), std::vector<std::string>{"alias-duplicate"});
  for (const BankFinding& f : check.Findings) {
    if (f.Code == "alias-duplicate") {
      // The finding must point at the later definition, the one that is not used, with its folder
      // in front.
      EXPECT_NE(f.Text.find("B/oto.ini 第 1 行"), std::string::npos) << f.Text;
    }
  }

  TempDir big;
  std::string oto;
  // Cut-off 0 plays to the end of the file, so offset 10 with zeros elsewhere is valid in 300 ms.
  for (int i = 0; i < 5000; ++i) oto += "x.wav=a" + std::to_string(i) + ",10,0,0,0,0\n";
  // An alias of one megabyte with just the offset given; the line has to load as an entry despite
  // the missing values.
  oto += "x.wav=" + std::string(1 << 20, 'y') + ",1\n";
  WriteFile(big.path() / "oto.ini", oto);
  WriteTone(big.path() / "x.wav", 300, 0.3);
  auto loaded = LoadVoicebank(big.path().string());
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)->Entries.size(), 5001u);
  BankCheck bigCheck = mustCheck(big.path());
  EXPECT_EQ(bigCheck.Count(FindingLevel::Error), 0);
  // With a cap of 30 per code the lines equal the findings in number, so no kind was reported once
  // for each of the thousands of entries.
  EXPECT_EQ(ReportLines(bigCheck, 30).size(), bigCheck.Findings.size());
}

// Coverage by kind of bank: a VCV bank missing one join, a pinyin bank missing one syllable,
// and a two-pitch bank whose syllable is missing at one pitch only (which it can still sing).
TEST(BankCheckTest, CoverageNamesWhatTheBankCannotSing) {
  // The aliases share one recording, v.wav, so the tests need a single file per folder and none is
  // left unused.
  auto line = [](const std::string& alias) { return "v.wav=" + alias + ",50,80,-100,60,20\n"; };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    std::vector<std::string> faults;
    const char* mentions;
  } cases[] = {
      {"vcv without a か",
       [&](const fs::path& d) {
         std::string oto;
         for (const std::string& kana : BasicKana()) {
           oto += line("- " + kana);
           for (const char* v : {"a", "i", "u", "e", "o", "n"}) {
             // Writes the join from each of the six endings to each kana and leaves out a か alone,
             // so the report must name one missing join.
             if (kana != "か" || std::string(v) != "a") oto += line(std::string(v) + " " + kana);
           }
         }
         WriteFile(d / "oto.ini", oto);
         WriteTone(d / "v.wav", 300, 0.3);
       },
       {"coverage-vcv"},
       "唱不出 1 个元音连接: a か"},
      {"pinyin without hao",
       [&](const fs::path& d) {
         std::string oto;
         for (const std::string& s : PinyinSyllables()) {
           if (s != "hao") oto += line(s);
         }
         WriteFile(d / "oto.ini", oto);
         WriteTone(d / "v.wav", 300, 0.3);
       },
       {"coverage-pinyin"},
       "唱不出 1 个拼音音节: hao"},
      {"two pitches, ぬ recorded at one",
       [&](const fs::path& d) {
         for (const char* pitch : {"C4", "E4"}) {
           std::string oto;
           for (const std::string& kana : BasicKana()) {
             // ぬ gets no C4 alias but keeps its E4 one, so the bank as a whole can still sing it
             // and no fault is expected.
             if (kana != "ぬ" || std::string(pitch) == "E4") oto += line(kana + pitch);
           }
           WriteFile(d / pitch / "oto.ini", oto);
           WriteTone(d / pitch / "v.wav", 300, 0.3);
         }
         // Note, prefix and suffix separated by tabs. The prefix is empty and the suffix is the
         // pitch, matching aliases such as かC4.
         WriteFile(d / "prefix.map", "C4\t\tC4\nE4\t\tE4\n");
       },
       {},
       "假名 CV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    c.write(tmp.path());
    BankCheck check = mustCheck(tmp.path());
    EXPECT_EQ(faultCodes(check), c.faults);
    // The text may be in the summary or in a finding; the two-pitch bank has no fault, so there
    // the summary has to carry it.
    bool named = check.Summary.find(c.mentions) != std::string::npos;
    for (const BankFinding& f : check.Findings) {
      named = named || f.Text.find(c.mentions) != std::string::npos;
    }
    EXPECT_TRUE(named) << c.mentions << "\n" << check.Summary;
  }
}

TEST(BankCheckTest, ReportLinesCapEachKind) {
  BankCheck check;
  for (int i = 0; i < 5; ++i)
    check.Add(FindingLevel::Error, "file-missing", "m" + std::to_string(i));
  check.Add(FindingLevel::Warning, "wav-unused", "u");
  // With a cap of 2, m0 and m1 are printed and three are counted as hidden. The cap is per code,
  // so the warning is still shown, and the closing line comes last.
  std::vector<std::string> lines = ReportLines(check, 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"[错误] m0", "[错误] m1", "[警告] u",
                                             "……另有 3 条同类问题（file-missing）"}));
  // The cap affects the printed lines, not the report: all five errors are still counted.
  EXPECT_EQ(check.Count(FindingLevel::Error), 5);
}

}  // namespace
}  // namespace tv
