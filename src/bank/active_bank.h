// Process-wide bank state chosen at start-up: ActiveBank, the UTAU bank the concatenative
// renderer sings with, and the bank list scanned at start-up for the editor. Both are read
// and replaced from any thread; a render holds its own reference, so replacing the active
// bank never pulls a bank from under a render in flight.
#pragma once

#include <memory>
#include <vector>

#include "bank/library.h"
#include "bank/voicebank.h"

namespace tv {

// The active bank, or nullptr when none is chosen.
std::shared_ptr<Voicebank> ActiveBank();
void SetActiveBank(std::shared_ptr<Voicebank> bank);

// The banks listed by the common start-up.
std::vector<BankInfo> StartupBanks();
void SetStartupBanks(std::vector<BankInfo> banks);

}  // namespace tv
