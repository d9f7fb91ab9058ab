// Which basic syllables a bank cannot sing: the 46 basic kana for a kana bank (by kana or
// romaji alias, plain or as a phrase start, under any prefix.map affix), the vowel-to-syllable
// joins of a VCV bank, the Mandarin syllables of a pinyin bank.
#pragma once

#include <string>
#include <vector>

#include "bank/bank_check.h"
#include "bank/voicebank.h"

namespace tv {

// あいうえお … わをん.
const std::vector<std::string>& BasicKana();

// Adds one warning per kind of gap (none when the bank has everything).
void reportCoverage(BankCheck& check, const Voicebank& bank);

}  // namespace tv
