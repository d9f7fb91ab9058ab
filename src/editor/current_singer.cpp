// The singer the editor shows for the active track (inspector, avatar, portrait, track bar):
// the track's own bank when it names one, otherwise the bank that sings tracks without one.
#include <filesystem>

#include "bank/active_bank.h"
#include "bank/library.h"
#include "editor/game.h"

namespace tv::editor {

std::string Game::currentSingerDir() const {
  if (proj.Active >= 0 && proj.Active < static_cast<int64_t>(proj.Tracks.size())) {
    const std::string& own = proj.Tracks[static_cast<size_t>(proj.Active)].Singer;
    if (!own.empty()) return ResolveBankPath(own);
  }
  if (std::string root = dsRoot(); activeKind == "DiffSinger" && !root.empty()) return root;
  if (std::shared_ptr<Voicebank> bank = ActiveBank()) return bank->Dir;
  return "";
}

std::string Game::currentSingerName() const {
  std::string dir = currentSingerDir();
  if (dir.empty()) return "";
  for (const BankInfo& b : banks) {
    if (samePath(b.Dir, dir)) return b.Name;
  }
  if (std::shared_ptr<Voicebank> bank = ActiveBank(); bank && samePath(bank->Dir, dir)) {
    return bank->Name;
  }
  return std::filesystem::path(dir).lexically_normal().filename().string();
}

}  // namespace tv::editor
