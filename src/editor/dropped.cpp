// Folders dropped onto the window are installed as singers by a background job; the result
// comes back on pickedCh as "installresult". A dropped project, UTAU, MIDI or MusicXML file
// opens in the editor.
#include <fmt/format.h>

#include <filesystem>

#include "bank/install.h"
#include "core/text.h"
#include "editor/game.h"
#include "editor/job_runner.h"
#include "editor/jobs.h"
#include "songio/song_file.h"

namespace tv::editor {

namespace {

std::string installAll(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  std::string lastError;
  for (const std::string& p : paths) {
    Result<std::vector<std::string>> got = InstallVoicebank(p);
    if (!got) {
      lastError = got.error().text();
      continue;
    }
    names.insert(names.end(), got->begin(), got->end());
  }
  if (!names.empty()) return installedNotice(names);
  return lastError.empty() ? "安装失败" : "安装失败: " + lastError;
}

// A regular file the editor opens (a project, a UTAU sequence or another program's song), as
// opposed to a bank.
bool isProjectFile(const std::string& path) {
  std::string lower = ToLowerAscii(path);
  std::error_code ec;
  return (HasSuffix(lower, ".tvr") || HasSuffix(lower, ".ust") || IsForeignSong(lower)) &&
         std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void Game::checkDropped() {
  if (!in || in->Dropped().empty()) return;
  std::vector<std::string> paths;
  std::string projectFile;
  for (const std::string& item : in->Dropped()) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(item, ec);
    if (ec || item.empty()) continue;
    if (isProjectFile(abs.string())) {
      if (projectFile.empty()) projectFile = abs.string();
    } else {
      paths.push_back(abs.string());
    }
  }
  // A dropped project opens in the editor, after the question about unsaved changes; one that
  // arrives while a question is open waits for the user to drop it again.
  if (!projectFile.empty() && !ask.open) openProjectFile(projectFile);
  if (paths.empty()) return;
  std::string joined;
  for (const std::string& p : paths) joined += (joined.empty() ? "" : "|") + p;
  if (joined == lastDrop) return;
  lastDrop = joined;
  setNotice(fmt::format("正在安装 {} 个拖入的条目…", paths.size()));
  startJob([paths, out = pickedCh] { out->Push({"installresult", installAll(paths)}); });
}

}  // namespace tv::editor
