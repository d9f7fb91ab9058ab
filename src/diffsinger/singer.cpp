/*
 * Finds the bank to sing with and counts a bank's phonemes, working afresh on each call and
 * keeping no state here.
 */
#include "diffsinger/singer.h"

#include <cstdlib>

#include "bank/library.h"
#include "diffsinger/ds_config.h"

namespace tv {

std::string dsSingerDir() {
  if (const char* env = std::getenv("TOLVARINE_DS"); env && *env) return env;
  // Scan order decides when several banks qualify.
  for (const BankInfo& info : ScanVoicebanksIn(BankRoot())) {
    if (info.Kind == "DiffSinger") return info.Dir;
  }
  return "";
}

Result<int> DSPhonemeCount(const std::string& dir) {
  auto cfg = LoadDSConfig(dir);
  if (!cfg) return cfg.error();
  return cfg->PhonemeID ? static_cast<int>(cfg->PhonemeID->size()) : 0;
}

}  // namespace tv
