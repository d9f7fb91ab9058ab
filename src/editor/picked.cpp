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

// The separator is added only once out holds text, so none stands before the first name, and an
// empty list gives an empty string.
std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : "、") + n;
  return out;
}

}  // namespace

std::string installedNotice(const std::vector<std::string>& names) {
  return fmt::format("已安装 {} 个歌姬：{}", names.size(), joinNames(names));
}

bool Game::dialogReady() {
  if (HaveDialogProgram()) return true;
  setNotice("没有找到文件选择框程序，请安装 zenity 或 kdialog");
  return false;
}

// The dialog runs in a background job, and its answer comes back through pickedCh under the same
// tag, for checkPickedDir to act on. The start folder is read here and copied into the job, so the
// job itself does not touch settings.
void Game::pickDirFor(const std::string& tag) {
  if (!dialogReady()) return;
  setNotice("正在打开文件夹选择框…");
  std::string start = !settings         ? ""
                      : tag == "export" ? settings->ExportDir.get()
                                        : settings->VoicebankDir.get();
  startJob([tag, start, out = pickedCh] { out->Push({tag, pickFolder("选择目录", start)}); });
}

void Game::pickFileFor(const std::string& tag, const std::string& title, std::string_view opening) {
  if (!dialogReady()) return;
  setNotice(std::string(opening));
  startJob([tag, title, out = pickedCh] {
    out->Push({tag, pickFile(title, "音频文件|*.wav|所有文件|*.*")});
  });
}

// Takes at most one result per call and picks the action by its tag. An empty text is dropped
// before the tag is looked at, so it can't overwrite a folder setting.
void Game::checkPickedDir() {
  std::optional<Picked> item = pickedCh->TryPop();
  if (!item || item->text.empty()) return;
  const std::string& text = item->text;
  const std::string& tag = item->tag;
  // A new tag needs its own branch in this chain, or its text would be saved as the export folder.
  if (tag == "demucs" || tag == "rvc" || tag == "vad" || tag == "stt" || tag == "tonotes") {
    startToolJob(tag, text);
  } else if (tag == "song2project") {
    startSongToProject(text);
  } else if (tag == "toolresult" || tag == "sttresult" || tag == "tonotesresult") {
    setNotice(text);
  } else if (tag == "stttext") {
    applyLyrics(text);
  } else if (tag == "tonotesdone") {
    addExtractedNotes(text);
  } else if (item->tag == "installresult") {
    rescanBanks();
    setNotice(text);
  } else if (item->tag == "install") {
    // The install runs right here, within this call. On failure the early return skips the rescan
    // of the banks.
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
  } else {
    // "export", and any tag no one else claims: the export folder.
    if (!settings) return;
    settings->ExportDir = text;
    setNotice("导出目录已改为 " + text);
    (void)settings->Save();
    settings->EnsureDirs();
  }
}

}  // namespace tv::editor
