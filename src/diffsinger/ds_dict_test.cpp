/*
 * Checks the lyric dictionary from both ends: lookups against a bank in the build directory, which
 * must exist before the tests run, and parsing of small YAML texts written inline. The parsing
 * tests cover repeats, malformed structure and limits on aliases. Error texts are compared as
 * well, since callers see the prefix that tells a decode failure from a read failure.
 */
#include "diffsinger/ds_dict.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diffsinger/yaml_decode.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using Phonemes = std::vector<std::string>;

// A failed load is reported but does not stop the test, which goes on with an empty dictionary.
DSPhonemeDict bankDict() {
  auto d = LoadDSDict(TV_BINARY_DIR "/test-models/diffsinger_bank/bank/dsdur/dsdict-zh.yaml");
  EXPECT_TRUE(d) << d.error().text();
  return d ? *d : DSPhonemeDict{};
}

TEST(DSPhonemeDict, Convert) {
  DSPhonemeDict dict = bankDict();
  dict.Entries["か"] = {"k", "a"};  // never reached: matching starts only at ASCII letters
  struct Case {
    const char* lyric;
    Phonemes expect;
  } cases[] = {
      {"", {"SP"}},
      {"   ", {"SP"}},
      {"你好", {"n", "i", "h", "ao"}},
      {"你a", {"n", "i"}},
      {"ni hao", {"n", "i", "h", "ao"}},
      {"NIHAO", {"n", "i", "h", "ao"}},
      {" nihao ", {"n", "i", "h", "ao"}},
      {"か", {}},
      {"angan", {"ang", "an"}},
      {"绿", {"l", "v"}},
      {"世界", {"sh", "ir", "j", "ie"}},
      {"xyz", {}},
      {"3.ai!", {"ai"}},
  };
  // The cases cover each route: "你a" drops the letter beside a Chinese character, "angan" shows
  // the longest entry winning, "3.ai!" skips digits and punctuation, and "xyz" matches nothing and
  // yields an empty list rather than "SP".
  for (const Case& c : cases) EXPECT_EQ(dict.Convert(c.lyric), c.expect) << c.lyric;
}

TEST(DSPhonemeDict, IdsAndClasses) {
  DSPhonemeDict dict = bankDict();
  EXPECT_EQ(dict.Symbols.size(), 31u);
  EXPECT_EQ(dict.MaxLen, 4);
  // "SP" sits at index 0 in this bank, while the unknown "zz" takes the index of "AP".
  EXPECT_THAT(dict.PhonemeIDs({"SP", "n", "zz"}),
              ElementsAre(0, dict.Index.at("n"), dict.Index.at("AP")));
  EXPECT_TRUE(dict.IsVowel("ao"));
  EXPECT_FALSE(dict.IsVowel("n"));
  EXPECT_FALSE(dict.IsVowel("zz"));
  for (const char* s : {"SP", "AP", "EP"}) EXPECT_TRUE(DSPhonemeDict::IsSilence(s));
  // Silence names are case-sensitive, unlike lyrics.
  EXPECT_FALSE(DSPhonemeDict::IsSilence("sp"));
  // Without "AP" in the table, the unknown "b" falls back to 0.
  DSPhonemeDict noAP;
  noAP.Index = {{"a", 3}};
  EXPECT_THAT(noAP.PhonemeIDs({"a", "b"}), ElementsAre(3, 0));
}

TEST(ParseDSDict, RepeatsAndEmptyGraphemes) {
  // The second "a" moves its index to 2 and changes its type, the second "ka" replaces the first,
  // and the empty grapheme is skipped.
  auto dict = ParseDSDict(
      "symbols:\n"
      "  - {symbol: a, type: vowel}\n"
      "  - {symbol: k, type: stop}\n"
      "  - {symbol: a, type: other}\n"
      "entries:\n"
      "  - {grapheme: ka, phonemes: [k]}\n"
      "  - {grapheme: ka, phonemes: [k, a]}\n"
      "  - {grapheme: '', phonemes: [a]}\n"
      "  - {grapheme: 啊啊啊啊啊, phonemes: [a]}\n");
  ASSERT_TRUE(dict) << dict.error().text();
  EXPECT_THAT(dict->Symbols, ElementsAre("a", "k", "a"));
  EXPECT_EQ(dict->Index.at("a"), 2);
  EXPECT_EQ(dict->Types.at("a"), "other");
  EXPECT_THAT(dict->Entries.at("ka"), ElementsAre("k", "a"));
  EXPECT_EQ(dict->Entries.count(""), 0u);
  EXPECT_EQ(dict->MaxLen, 5);  // characters, not bytes
}

TEST(ParseDSDict, MalformedFiles) {
  // Each text breaks in a different place: an unclosed list, a string for the symbol list, a map
  // for phonemes, a list for an entry, a list at the top, and a list for a symbol's name.
  for (const char* bad :
       {"symbols: [unclosed\n", "symbols: a string\n",
        "entries:\n  - grapheme: a\n    phonemes: {x: 1}\n", "entries:\n  - [a, b]\n",
        "- just\n- a list\n", "symbols:\n  - symbol: [a]\n"}) {
    auto dict = ParseDSDict(bad);
    ASSERT_FALSE(dict) << bad;
    EXPECT_THAT(dict.error().text(), StartsWith("解析词典失败: ")) << bad;
  }
  EXPECT_TRUE(ParseDSDict(""));  // an empty file is an empty dictionary
  auto missing = LoadDSDict("/no/such/dsdict.yaml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open /no/such/dsdict.yaml: no such file or directory");
}

// Aliases are fine in moderation; a small file of nested aliases standing for billions of
// nodes, or a flood of aliases, is refused before anything is decoded.
TEST(ParseDSDict, AliasExpansionIsBounded) {
  auto shared = ParseDSDict(
      "entries:\n  - grapheme: ka\n    phonemes: &ka [k, a]\n  - grapheme: ca\n    phonemes: "
      "*ka\n");
  ASSERT_TRUE(shared) << shared.error().text();
  EXPECT_THAT(shared->Entries.at("ca"), ElementsAre("k", "a"));

  // Ten items in l0 and ten aliases on each later level multiply by ten every time, so l9 stands
  // for 10^10 scalars in a few hundred bytes of text.
  std::string bomb = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level <= 9; ++level) {
    bomb += fmt::format("l{0}: &l{0} [", level);
    for (int i = 0; i < 10; ++i) bomb += fmt::format("{}*l{}", i ? ", " : "", level - 1);
    bomb += "]\n";
  }
  bomb += "entries:\n  - grapheme: boom\n    phonemes: *l9\n";
  std::string flood = "a: &a x\nb: [";
  // Counting up to and including the limit writes exactly one alias too many.
  for (uint64_t i = 0; i <= yaml::kYamlAliasLimit; ++i) flood += i ? ", *a" : "*a";
  flood += "]\n";
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {bomb, fmt::format("解析词典失败: yaml: document expands to more than {} nodes",
                         yaml::kYamlNodeLimit)},
      {flood, fmt::format("解析词典失败: yaml: more than {} aliases", yaml::kYamlAliasLimit)},
  };
  for (const Case& c : cases) {
    auto dict = ParseDSDict(c.text);
    ASSERT_FALSE(dict);
    // The exact text proves which of the two limits stopped the parse.
    EXPECT_EQ(dict.error().text(), c.want);
  }
}

}  // namespace
}  // namespace tv
