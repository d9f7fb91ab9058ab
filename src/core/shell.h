// Small desktop services: the open-file and folder dialogs (zenity, else kdialog, run as child
// processes with argument lists), showing a folder in the file browser, and path helpers.
#pragma once

#include <string>

#include "core/error.h"

namespace tv {

// A file chosen in the open-file dialog, or empty (cancelled, or no dialog program).
// filter: pairs of display text and patterns separated by "|", patterns by ";"
// ("音频文件|*.wav|所有文件|*.*"). Blocks until the dialog closes.
std::string pickFile(const std::string& title, const std::string& filter);
// Whether a dialog program (zenity or kdialog) is on the PATH, so the editor can say so
// instead of opening nothing.
bool HaveDialogProgram();
// A folder chosen in the folder dialog, starting at initial, or empty.
std::string pickFolder(const std::string& title, const std::string& initial);
// Shows dir in the file browser (xdg-open), creating it first; does not wait; ignores failures.
void openInExplorer(const std::string& dir);
// The path exists and is not a folder.
bool fileExists(const std::string& path);
// An absolute path stays as it is; a relative one is put after the working folder and "/".
// When the working folder cannot be found, the path comes back unchanged with the error.
struct AbsPath {
  std::string path;
  Status status;
};
AbsPath filepathAbs(const std::string& path);

}  // namespace tv
