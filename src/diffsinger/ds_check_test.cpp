/*
 * Runs CheckDSBank on a generated bank, first intact and then with one deliberate fault at a time.
 * Each case edits a fresh fixture through its breakIt function, and the findings must then consist
 * of exactly the expected code, with a text that mentions the culprit. This pins down both that a
 * fault is found and that it sets off no follow-on findings.
 */
#include "diffsinger/ds_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "diffsinger/test_bank.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Keeps warnings as well as errors, in the order they were added, so comparing the result with a
// list also checks count and order.
std::vector<std::string> faultCodes(const BankCheck& check) {
  std::vector<std::string> codes;
  for (const BankFinding& f : check.Findings) {
    if (f.Level != FindingLevel::Info) codes.push_back(f.Code);
  }
  return codes;
}

// Changes the first occurrence only. A failed ASSERT_NE returns from this helper, not from the
// calling test, but it still marks the test as failed; the assertion also requires the void return
// type.
void replaceIn(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = test::ReadFile(file);
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  test::WriteFile(file, text);
}

TEST(DSCheckTest, TheTestBankIsSound) {
  test::DSBankFixture bank;
  auto check = CheckDSBank(bank.bank());
  ASSERT_TRUE(check) << check.error().text();
  EXPECT_EQ(check->Kind, "DiffSinger");
  EXPECT_EQ(faultCodes(*check), std::vector<std::string>{});
}

// Banks with one fault each: the check names that fault, and the model or phoneme involved.
TEST(DSCheckTest, EachFaultIsNamed) {
  struct Case {
    const char* code;
    const char* mentions;
    std::function<void(const test::DSBankFixture&)> breakIt;
  } cases[] = {
      {"input-not-fed", "spk_embed",
       [](const test::DSBankFixture& b) {
         // The copy gets a new name and the configuration is pointed at it, so the original
         // acoustic.onnx stays in place but is no longer the one checked.
         fs::copy_file(b.file("variants/acoustic_speaker.onnx"), b.file("bank/speaker.onnx"));
         replaceIn(b.file("bank/dsconfig.yaml"), "acoustic: acoustic.onnx",
                   "acoustic: speaker.onnx");
       }},
      {"input-type", "acoustic 模型的输入 f0 是 float64，流水线送入 float32",
       [](const test::DSBankFixture& b) {
         fs::copy_file(b.file("variants/acoustic_f0_double.onnx"), b.file("bank/acoustic.onnx"),
                       fs::copy_options::overwrite_existing);
       }},
      {"output-missing", "acoustic 模型没有输出 mel",
       [](const test::DSBankFixture& b) {
         // The file's renamed output adds no second finding, because outputs beyond the contract
         // are not reported.
         fs::copy_file(b.file("variants/acoustic_mel_renamed.onnx"), b.file("bank/acoustic.onnx"),
                       fs::copy_options::overwrite_existing);
       }},
      {"model-missing", "acoustic",
       [](const test::DSBankFixture& b) { fs::remove(b.file("bank/acoustic.onnx")); }},
      {"model-unopenable", "pitch",
       [](const test::DSBankFixture& b) {
         // The file still exists, so the check passes the model-missing stage and fails only when
         // the runtime tries to open it.
         test::WriteFile(b.file("bank/dspitch/pitch.onnx"), "not a model");
       }},
      {"vocoder-missing", "no_such_vocoder",
       [](const test::DSBankFixture& b) {
         replaceIn(b.file("bank/dsconfig.yaml"), "vocoder: tv_test_vocoder",
                   "vocoder: no_such_vocoder");
       }},
      {"phoneme-unknown", "zz",
       [](const test::DSBankFixture& b) {
         // The new entry goes in directly after the "entries:" key, ahead of the existing ones,
         // which stay valid.
         replaceIn(b.file("bank/dsdur/dsdict-zh.yaml"),
                   "entries:", "entries:\n  - grapheme: zzz\n    phonemes: [zz]");
       }},
      {"dict-missing", "dsdict",
       [](const test::DSBankFixture& b) { fs::remove(b.file("bank/dsdur/dsdict-zh.yaml")); }},
      {"phonemes-missing", "音素表",
       [](const test::DSBankFixture& b) { fs::remove(b.file("bank/phonemes.json")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A new bank for each case keeps one case's damage out of the next.
    test::DSBankFixture bank;
    c.breakIt(bank);
    auto check = CheckDSBank(bank.bank());
    ASSERT_TRUE(check) << check.error().text();
    // Equality with a one-element list is what rules out side effects. With phonemes.json removed,
    // for example, checkDictionary returns before comparing, so no phoneme is reported as unknown.
    ASSERT_EQ(faultCodes(*check), std::vector<std::string>{c.code});
    for (const BankFinding& f : check->Findings) {
      if (f.Code == c.code) {
        EXPECT_NE(f.Text.find(c.mentions), std::string::npos) << f.Text;
      }
    }
  }
}

}  // namespace
}  // namespace tv
