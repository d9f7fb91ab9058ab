// A bank of several oto.ini files and a prefix.map, all of any bytes: the input is split at
// "\0\0" into the root oto.ini, two pitch folders' oto.ini files and the prefix.map. Loading,
// the check-up and its fixes never crash, and every loaded entry comes from one of the folders.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bank/bank_check.h"
#include "bank/lower.h"
#include "bank/voicebank.h"
#include "fuzz_input.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  while (parts.size() < 3) {
    size_t cut = raw.find(std::string_view("\0\0", 2));
    if (cut == std::string_view::npos) break;
    parts.emplace_back(raw.substr(0, cut));
    raw.remove_prefix(cut + 2);
  }
  parts.emplace_back(raw);
  const fs::path bank = fs::path(tv::fuzz::WorkDir()) / "bank";
  std::error_code ec;
  fs::remove_all(bank, ec);
  const char* files[] = {"oto.ini", "A3/oto.ini", "C4/oto.ini", "prefix.map"};
  for (size_t i = 0; i < parts.size(); ++i) {
    fs::create_directories((bank / files[i]).parent_path());
    tv::fuzz::WriteInput("bank/" + std::string(files[i]),
                         reinterpret_cast<const uint8_t*>(parts[i].data()), parts[i].size());
  }
  if (auto vb = tv::LoadVoicebank(bank.string())) {
    for (const std::string& alias : (*vb)->Order()) {
      auto it = (*vb)->Entries.find(tv::AliasKey(alias));
      if (it == (*vb)->Entries.end()) std::abort();
      const std::string& folder = it->second.Folder;
      if (!folder.empty() && folder != "A3" && folder != "C4") std::abort();
    }
    (*vb)->ResolveVCV("-", "ka", 60);
  }
  if (auto check = tv::CheckUtauBank(bank.string())) tv::ReportLines(*check, 5);
  (void)tv::FixUtauBank(bank.string());
  return 0;
}
