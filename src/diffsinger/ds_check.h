// The check-up of a DiffSinger bank: every model its configuration names exists and opens,
// each model's real inputs and outputs (as the runtime reads them from the file) match what
// the pipeline feeds it and reads back, and every phoneme of the lyric dictionary is in the
// acoustic model's phoneme table.
#pragma once

#include <string>

#include "bank/bank_check.h"
#include "core/error.h"

namespace tv {

// Fails only when the configuration itself cannot be read (LoadDSConfig's errors).
Result<BankCheck> CheckDSBank(const std::string& root);

// CheckDSBank for a folder holding a dsconfig.yaml, else CheckUtauBank.
Result<BankCheck> CheckBankFolder(const std::string& dir);

}  // namespace tv
