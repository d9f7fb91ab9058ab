// Bank tools that run before the common start-up: --cleanbank, --morphbank, --autooto and
// --makedataset.
#include "cli/tools.h"

#include <cmath>

#include "bank/active_bank.h"
#include "bank/library.h"
#include "bank/voicebank.h"
#include "banktools/autooto.h"
#include "banktools/clean.h"
#include "banktools/dataset.h"
#include "banktools/morphbank.h"
#include "cli/args.h"
#include "cli/progress_bar.h"
#include "core/log.h"
#include "core/settings.h"
#include "editor/game.h"
#include "render/world_bridge.h"

namespace tv::cli {

// Ends the program with the batch's error if its outcome is a failure. Callers log the number of
// written files first, so the user still sees what was done before the exit.
void FailOnFileErrors(const FileBatch& batch) {
  if (Status st = batch.Outcome(); !st) Fatal("{}", st.error().text());
}

void RunCleanBank(Args args) {
  const double cutoff = ArgNumber(args, 2, 90);
  const double strength = ArgNumber(args, 3, 0);
  // Failure comes at two levels: an empty result means the run as a whole failed, while errors of
  // single files sit inside the batch and are raised only after the count is logged.
  auto cleaned = withProgressBar("个采样", [&](WorkProgress* progress) {
    return CleanBank(args[0], args[1], cutoff, strength, true, progress);
  });
  if (!cleaned) Fatal("{}", cleaned.error().text());
  Log("清理了 {} 个采样", cleaned->written);
  FailOnFileErrors(*cleaned);
}

void RunMorphBank(Args args) {
  const double alpha = ArgNumber(args, 3, 0.5);
  // The search comes before the readiness check, and both come before any morphing.
  FindWorldTool();
  if (!WorldReady()) Fatal("找不到 worldtool.exe");
  auto morphed = withProgressBar("个音节", [&](WorkProgress* progress) {
    return MorphBank(args[0], args[1], args[2], alpha, true, progress);
  });
  if (!morphed) Fatal("{}", morphed.error().text());
  Log("生成切点表…");
  auto oto = AutoOto(args[2], true);
  // Merges a failure of the whole step and failures of single files into one status. It is only
  // logged, because the morphed recordings already exist and --autooto can redo this step alone.
  Status written = oto ? oto->Outcome() : Status(oto.error());
  if (!written) Log("切点表生成失败（可以手动跑 --autooto）: {}", written.error().text());
  Log("完成：{} 个音节", *morphed);
}

void RunAutoOto(Args args) {
  auto lines = AutoOto(args[0], true);
  if (!lines) Fatal("{}", lines.error().text());
  Log("完成：{} 条", lines->written);
  FailOnFileErrors(*lines);
}

void RunMakeDataset(Args args) {
  const int64_t count = ArgInt(args, 1, 100);
  const int64_t seed = ArgInt(args, 2, 12345);
  std::string bank = ArgString(args, 3, "");
  if (bank.empty()) {
    Settings settings = LoadSettings();
    std::string root = settings.VoicebankDir.get();
    // Without a bank argument, the first UTAU bank in scan order is used, and banks of other kinds
    // are skipped.
    for (const BankInfo& info : ScanVoicebanksIn(root.empty() ? "voicebanks" : root)) {
      if (info.Kind == "UTAU") {
        bank = info.Dir;
        break;
      }
    }
    if (bank.empty()) Fatal("没有可用的 UTAU 声库");
  }
  auto vb = LoadVoicebank(bank);
  if (!vb) Fatal("加载声库失败: {}", vb.error().text());
  // MakeDataset is not given a bank, so the active one has to be set before it is called.
  SetActiveBank(*vb);
  Log("声库: {} ({} 音节，基准 {} / {:.1f} Hz)", (*vb)->Name, (*vb)->Entries.size(),
      editor::noteName((*vb)->BasePitch), 440 * std::pow(2.0, ((*vb)->BasePitch - 69) / 12.0));
  FindWorldTool();
  if (!WorldReady()) Fatal("找不到 worldtool.exe（resamplers/ 目录）");
  Status made = withProgressBar("条", [&](WorkProgress* progress) {
    return MakeDataset(args[0], count, seed, progress);
  });
  if (!made) Fatal("{}", made.error().text());
}

}  // namespace tv::cli
