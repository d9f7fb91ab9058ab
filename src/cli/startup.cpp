#include "cli/startup.h"

#include <cstdlib>

#include "bank/active_bank.h"
#include "bank/fs_util.h"
#include "bank/art.h"
#include "bank/library.h"
#include "bank/romaji.h"
#include "bank/voicebank.h"
#include "core/log.h"
#include "core/settings.h"
#include "diffsinger/singer.h"
#include "editor/game.h"
#include "render/analysis_store.h"
#include "render/formant.h"
#include "render/params.h"
#include "render/render_front.h"
#include "render/world_bridge.h"

namespace tv::cli {

namespace {

// An empty variable counts as absent.
std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void probeWorld() {
  FindWorldTool();
  if (WorldReady()) {
    Log("WORLD 声码器: 已启用（保共振峰变调）");
  } else {
    Log("WORLD 声码器: 未找到，使用重采样（高音会有花栗鼠效应）");
  }
}

void loadEnvBank() {
  std::string dir = envValue("TOLVARINE_BANK");
  if (dir.empty()) return;
  auto bank = LoadVoicebank(dir);
  if (!bank) {
    Log("TOLVARINE_BANK 加载失败: {}", bank.error().text());
    return;
  }
  SetActiveBank(*bank);
  Log("已加载声库(TOLVARINE_BANK): {}（{} 个音节）", (*bank)->Name, (*bank)->Entries.size());
}

// The UTAU singer last chosen in the editor, when it is still installed and loads.
void loadChosenBank(const std::vector<BankInfo>& banks) {
  std::string chosen = AppSettings().Singer.get();
  if (ActiveBank() || chosen.empty()) return;
  for (const BankInfo& info : banks) {
    if (info.Kind != "UTAU" || mustAbs(info.Dir) != mustAbs(chosen)) continue;
    if (auto bank = LoadVoicebank(info.Dir)) {
      SetActiveBank(*bank);
      Log("已加载声库: {}（{} 个音节，基准 {}）", (*bank)->Name, (*bank)->Entries.size(),
          editor::noteName((*bank)->BasePitch));
    }
    return;
  }
}

void loadDefaultBank(const std::vector<BankInfo>& banks) {
  if (ActiveBank()) return;
  for (const BankInfo& info : banks) {
    if (info.Kind != "UTAU") continue;
    auto bank = LoadVoicebank(info.Dir);
    if (!bank) continue;
    SetActiveBank(*bank);
    Log("已加载声库: {}（{} 个音节，基准 {}）", (*bank)->Name, (*bank)->Entries.size(),
        editor::noteName((*bank)->BasePitch));
    return;
  }
  Log("voicebanks/ 里没有可用的 UTAU 声库，使用内置共振峰合成");
}

}  // namespace

void StaticInit() {
  // Each subsystem's tables are touched here, in the order the program relies on.
  ClearBankArtCache();
  romajiMap();
  vowelFormants();
  ClearMixCache();
  ClearWorldCache();
  // After the tables and the empty caches: the one editor state.
  editor::g = editor::NewGame();
  // The voice-parameter overrides come last, after every table and cache exists.
  ApplyVoiceParamEnv();
}

void CommonStartup() {
  // The bank listing counts DiffSinger phonemes through the subsystem above it.
  SetDiffSingerCounter(DSPhonemeCount);
  probeWorld();
  // From here on the loaded settings are the one shared record.
  AppSettings() = LoadSettings();
  AppSettings().EnsureDirs();
  SetAnalysisStoreFolder(kAnalysisStoreFolder);
  std::vector<BankInfo> banks = ScanVoicebanksIn(AppSettings().VoicebankDir.get());
  SetStartupBanks(banks);
  loadEnvBank();
  loadChosenBank(banks);
  loadDefaultBank(banks);
}

}  // namespace tv::cli
