/*
 * Covers the loading of bank configurations, the vocoder search and the phoneme table parser. One
 * test reads a complete generated bank and checks the values and the report; the others write
 * small files into a temporary folder to separate what is fatal from what merely leaves a gap.
 * Paths are relative, so those tests change the working directory before they load or search,
 * which FindVocoder needs because it looks under "models" there.
 */
#include "diffsinger/ds_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "diffsinger/test_bank.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(LoadDSConfig, GeneratedBank) {
  test::DSBankFixture bank;
  auto cfg = LoadDSConfig("bank");
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->Root, "bank");
  EXPECT_EQ(cfg->Acoustic, "bank/acoustic.onnx");
  EXPECT_EQ(cfg->PhonemesJSON, "bank/phonemes.json");
  EXPECT_EQ(cfg->SampleRate, 44100);
  EXPECT_EQ(cfg->HopSize, 512);
  EXPECT_EQ(cfg->NumMelBins, 16);
  EXPECT_EQ(cfg->HiddenSize, 256);
  ASSERT_TRUE(cfg->PhonemeID);
  EXPECT_EQ(cfg->PhonemeID->at("AP"), 1);
  ASSERT_TRUE(cfg->Dur);
  EXPECT_EQ(cfg->Dur->Dir, "bank/dsdur");
  EXPECT_EQ(cfg->Dur->Linguistic, "bank/dsdur/linguistic.onnx");
  // The sub-folder keeps its own hidden size, 8, independent of the root's 256.
  EXPECT_EQ(cfg->Dur->HiddenSize, 8);
  EXPECT_TRUE(cfg->HasDur() && cfg->HasPitch() && cfg->HasVariance());
  // The decoy folder sorts first but its name differs in letter case.
  EXPECT_EQ(cfg->VocoderPath, "models/dependencies/tv_vocoder/vocoder.onnx");
  EXPECT_EQ(cfg->VocoderName2, "tv_test_vocoder");
  EXPECT_EQ(cfg->Summary(),
            "DiffSinger 声库 bank\n"
            "  采样率 44100  hop 512  mel 16 bins (40-16000 Hz, e/slaney)\n"
            "  音素表 31 个\n"
            "  声学模型 ✓\n"
            "  时长模型 ✓\n"
            "  音高模型 ✓\n"
            "  方差模型 ✓\n"
            "  声码器 ✓ tv_test_vocoder\n");
}

TEST(LoadDSConfig, RootFileErrors) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  auto missing = LoadDSConfig("nobank");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "不是 DiffSinger 声库（缺 dsconfig.yaml）: nobank");
  // Each text gets past the existence test and then fails while being parsed or decoded, so the
  // error has the decoding prefix and not the "not a bank" message.
  struct Case {
    const char* what;
    std::string yaml;
  } cases[] = {
      {"broken YAML", "phonemes: [unclosed\n"},
      {"wrong type for an integer", "sample_rate: fast\n"},
      {"mapping where a string belongs", "acoustic: {a: 1}\n"},
      {"a list instead of a mapping", "- a\n- b\n"},
      {"bool that is not one", "use_lang_id: maybe\n"},
  };
  for (const Case& c : cases) {
    test::WriteFile(dir.path() / "b" / "dsconfig.yaml", c.yaml);
    auto cfg = LoadDSConfig("b");
    ASSERT_FALSE(cfg) << c.what;
    EXPECT_THAT(cfg.error().text(), StartsWith("解析 dsconfig.yaml 失败: ")) << c.what;
    // The underlying error must remain reachable behind the added prefix.
    EXPECT_NE(cfg.error().cause(), nullptr) << c.what;
  }
  // The file has to go first, as a directory can't be created under a name that a file occupies.
  fs::remove(dir.path() / "b" / "dsconfig.yaml");
  fs::create_directories(dir.path() / "b" / "dsconfig.yaml");  // exists but cannot be read
  EXPECT_FALSE(LoadDSConfig("b"));
}

TEST(LoadDSConfig, GapsDegradeSilently) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  test::WriteFile("b/dsconfig.yaml",
                  "phonemes: phonemes.txt\nlanguages: missing.json\nacoustic: /abs/ac.onnx\n"
                  "extra_key: ignored\n");
  // A plain list of symbols isn't JSON, so the table is dropped although the file itself is
  // readable.
  test::WriteFile("b/phonemes.txt", "SP\nAP\na\n");
  // With no dur key the sub-configuration loads, yet HasDur is false: the optional tells whether
  // the folder was decoded, HasDur whether the pair is complete.
  test::WriteFile("b/dsdur/dsconfig.yaml", "linguistic: ling.onnx\nhidden_size: 4\n");
  test::WriteFile("b/dspitch/dsconfig.yaml", "pitch: [not, a, string]\n");
  auto cfg = LoadDSConfig("b");
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->SampleRate, 44100);
  EXPECT_EQ(cfg->HopSize, 512);
  EXPECT_EQ(cfg->Acoustic, "b/abs/ac.onnx");  // never taken as absolute
  EXPECT_FALSE(cfg->PhonemeID);
  EXPECT_FALSE(cfg->Languages);
  ASSERT_TRUE(cfg->Dur);
  EXPECT_FALSE(cfg->HasDur());
  EXPECT_EQ(cfg->Dur->HiddenSize, 4);
  EXPECT_FALSE(cfg->Pitch);  // undecodable sub-configuration
  EXPECT_FALSE(cfg->Var);
  // Lines for incomplete models are left out of the report, while a missing vocoder gets a line of
  // its own, here with an empty quoted name because the bank gives none.
  EXPECT_EQ(cfg->Summary(),
            "DiffSinger 声库 b\n"
            "  采样率 44100  hop 512  mel 0 bins (0-0 Hz, /)\n"
            "  音素表 0 个\n"
            "  声学模型 ✓\n"
            "  声码器 ✗ 找不到 \"\"\n");
}

TEST(FindVocoder, SearchOrderAndMatching) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  // Passing false for withModel writes the YAML alone, which produces a declaration whose model
  // file is absent.
  auto vocoder = [](const std::string& folder, const std::string& yaml, bool withModel = true) {
    test::WriteFile(folder + "/vocoder.yaml", yaml);
    if (withModel) test::WriteFile(folder + "/v.onnx", "x");
  };
  using Found = std::pair<std::string, std::string>;
  // Neither search root exists yet, so this covers the case where no folder can be listed.
  EXPECT_EQ(FindVocoder("hifi"), Found("", ""));
  vocoder("models/z_last", "name: hifi\nmodel: v.onnx\n");
  EXPECT_EQ(FindVocoder("hifi").first, "models/z_last/v.onnx");
  vocoder("models/dependencies/b", "name: hifi\nmodel: v.onnx\n");
  // Written after b but expected to win, which shows that name order decides and not creation
  // order.
  vocoder("models/dependencies/a", "name: hifi\nmodel: v.onnx\n");
  EXPECT_EQ(FindVocoder("hifi").first, "models/dependencies/a/v.onnx");  // first root, first name
  // These three folders sort before "a" and so are visited first. Each is rejected at a different
  // point: the model file is absent, the YAML doesn't parse, the name differs in case.
  vocoder("models/dependencies/0_missing_model", "name: hifi\nmodel: gone.onnx\n", false);
  vocoder("models/dependencies/0_bad_yaml", "name: [hifi\n");
  vocoder("models/dependencies/0_case", "name: HIFI\nmodel: v.onnx\n");
  EXPECT_EQ(FindVocoder("hifi"), Found("models/dependencies/a/v.onnx", "hifi"));
  EXPECT_EQ(FindVocoder("HIFI").first, "models/dependencies/0_case/v.onnx");
}

TEST(ParsePhonemeMap, OnlyObjectsOfIntegers) {
  auto ok = parsePhonemeMap(R"({"SP": 0, "a": 7, "b": -2})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->at("a"), 7);
  EXPECT_EQ(ok->at("b"), -2);
  // The inputs fail at different stages: the truncated object and the empty text don't parse, the
  // array and null aren't objects, and the rest hold a value that is not an integer or, for
  // 18446744073709551615, exceeds the int64_t range.
  for (const char* bad : {"[\"SP\", \"a\"]", "{\"a\": 1.5}", "{\"a\": \"1\"}", "{\"a\": {}}",
                          "null", "{\"a\": 18446744073709551615}", "{\"a\": 1", ""}) {
    EXPECT_FALSE(parsePhonemeMap(bad)) << bad;
  }
}

}  // namespace
}  // namespace tv
