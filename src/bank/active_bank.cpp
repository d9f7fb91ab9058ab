/*
 * Keeps two process-wide values, each behind its own mutex: getters copy under the lock and
 * setters move the new value in, so a copy already handed out is unaffected by a later
 * replacement.
 */
#include "bank/active_bank.h"

#include <mutex>

namespace tv {

namespace {

std::mutex activeBankMu;
std::shared_ptr<Voicebank> activeBank;
std::mutex startupBanksMu;
std::vector<BankInfo> startupBanks;

}  // namespace

std::shared_ptr<Voicebank> ActiveBank() {
  std::lock_guard lock(activeBankMu);
  return activeBank;
}

void SetActiveBank(std::shared_ptr<Voicebank> bank) {
  std::lock_guard lock(activeBankMu);
  activeBank = std::move(bank);
}

std::vector<BankInfo> StartupBanks() {
  std::lock_guard lock(startupBanksMu);
  return startupBanks;
}

void SetStartupBanks(std::vector<BankInfo> banks) {
  std::lock_guard lock(startupBanksMu);
  startupBanks = std::move(banks);
}

}  // namespace tv
