// Results of the folder dialogs and of the install job, applied on the loop thread: a new bank
// folder or export folder, or singers installed from a chosen or dropped folder.
#include <fmt/format.h>


#include "bank/install.h"
#include "core/shell.h"
#include "editor/game.h"
#include "editor/job_runner.h"
#include "editor/jobs.h"

namespace tv::editor {

namespace {

std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : "、") + n;
  return out;
}

}  // namespace

std::string installedNotice(const std::vector<std::string>& names) {
  return fmt::format("已安装 {} 个歌姬：{}", names.size(), joinNames(names));
}

void Game::pickDirFor(const std::string& tag) {
  setNotice("正在打开文件夹选择框…");
  std::string start = !settings         ? ""
                      : tag == "export" ? settings->ExportDir.get()
                                        : settings->VoicebankDir.get();
  startJob([tag, start, out = pickedCh] {
    out->Push({tag, pickFolder("选择目录", start)});
  });
}

void Game::checkPickedDir() {
  std::optional<Picked> item = pickedCh->TryPop();
  if (!item || item->text.empty()) return;
  const std::string& text = item->text;
  if (item->tag == "installresult") {
    rescanBanks();
    setNotice(text);
  } else if (item->tag == "install") {
    Result<std::vector<std::string>> names = InstallVoicebank(text);
    if (!names) {
      setNotice("安装失败: " + names.error().text());
      return;
    }
    rescanBanks();
    setNotice(installedNotice(*names));
  } else if (item->tag == "voicebank") {
    if (!settings) return;
    settings->VoicebankDir = text;
    banks = ScanVoicebanksIn(text);
    setNotice("声库目录已改为 " + text);
    (void)settings->Save();
    settings->EnsureDirs();
  } else if (item->tag == "export") {
    if (!settings) return;
    settings->ExportDir = text;
    setNotice("导出目录已改为 " + text);
    (void)settings->Save();
    settings->EnsureDirs();
  }
}

}  // namespace tv::editor
