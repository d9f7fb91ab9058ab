#include <gtest/gtest.h>

#include "bank/voicebank.h"

namespace tv {
namespace {

// A bank in memory holding these aliases: lookups need no samples.
std::unique_ptr<Voicebank> bankOf(std::initializer_list<const char*> aliases) {
  std::string oto;
  for (const char* a : aliases) oto += std::string("x.wav=") + a + ",0\n";
  return std::make_unique<Voicebank>("/nowhere", "test", parseOto(oto));
}

std::string aliasOf(const OtoEntry* e) { return e ? e->Alias : "<none>"; }

TEST(ResolveTest, PlainLookupFallbacks) {
  auto cv = bankOf({"か", "a", "ka2", "お"});
  auto romaji = bankOf({"ka", "i"});
  struct Case {
    Voicebank* bank;
    const char* lyric;
    const char* want;
  } cases[] = {
      {cv.get(), "ka", "か"},       // romaji to kana
      {cv.get(), " KA ", "か"},     // trimmed, lower-cased
      {cv.get(), "か", "か"},
      {cv.get(), "Ka2", "ka2"},     // the alias as the bank names it
      {cv.get(), "R", "a"},         // bare vowel of vowelOf's default
      {cv.get(), "", "<none>"},
      {cv.get(), "   ", "<none>"},
      {romaji.get(), "-ka", "ka"},  // leading "-_ " stripped
      {romaji.get(), "_ka", "ka"},
      {romaji.get(), "ki", "i"},
      {romaji.get(), "き", "i"},    // the kana's vowel when vowelOf's a is missing
      {romaji.get(), "zo", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(aliasOf(c.bank->Resolve(c.lyric)), c.want) << c.lyric;
}

TEST(ResolveTest, SingingLookupPrefersConnectedAliases) {
  auto vcv = bankOf({"- か", "a か", "e か", "か", "a ら", "- ら", "n あ"});
  struct Case {
    const char* prev;
    const char* lyric;
    const char* want;
    int vcv, head;  // counter increments
  } cases[] = {
      {"a", "ka", "a か", 1, 0},  // after a note ending on a
      {"-", "ka", "- か", 0, 1},  // phrase start
      {"", "ka", "- か", 0, 1},
      {"o", "ka", "- か", 0, 1},  // no o か: the phrase-start alias comes first
      {"o", "あ", "n あ", 1, 0},  // no o あ, no - あ: any vowel's VCV alias
      {"a", "か", "a か", 1, 0},
      {"a", "ra", "a ら", 1, 0},
      {"i", "zo", "<none>", 0, 0},
      {"a", "", "<none>", 0, 0},
  };
  for (const Case& c : cases) {
    auto before = vcv->VCVStats();
    EXPECT_EQ(aliasOf(vcv->ResolveVCV(c.prev, c.lyric)), c.want) << c.prev << " " << c.lyric;
    auto after = vcv->VCVStats();
    EXPECT_EQ(after.first - before.first, c.vcv) << c.prev << " " << c.lyric;
    EXPECT_EQ(after.second - before.second, c.head) << c.prev << " " << c.lyric;
  }

  // Without a phrase-start alias, e か stands in after an o-vowel note.
  auto noHead = bankOf({"e か", "か"});
  EXPECT_EQ(aliasOf(noHead->ResolveVCV("o", "ka")), "e か");
  // A CV bank falls through to the plain lookup and counts nothing.
  auto cv = bankOf({"ka"});
  EXPECT_EQ(aliasOf(cv->ResolveVCV("a", "ka")), "ka");
  EXPECT_EQ(cv->VCVStats(), std::make_pair(0, 0));
}

}  // namespace
}  // namespace tv
