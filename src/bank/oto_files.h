// The oto.ini files of a bank folder and their reading: the folder's own file and, as banks
// recorded at several pitches publish them, one in each sub-folder one level down. Each file
// gets its own encoding guess, scored by how many of its file names exist in its folder.
#pragma once

#include <string>
#include <vector>

#include "bank/oto.h"
#include "core/error.h"

namespace tv {

struct OtoLocation {
  std::string folder;  // relative to the bank folder; empty for the bank folder itself
  std::string path;    // the oto.ini file
};

struct BankLayout {
  // The bank folder: the given folder, or its only sub-folder holding an oto.ini when the
  // given folder has none of its own.
  std::string dir;
  std::vector<OtoLocation> otos;  // the bank folder's own first, then sub-folders by name
};

// Errors: "这个目录里没有 oto.ini：%s" (the given folder). Sub-folders that lead back to a
// folder already visited (links to the bank itself, say) are passed over.
Result<BankLayout> findOtoFiles(const std::string& dir);

// One oto.ini as read, with the outcome of its encoding guess.
struct OtoFile {
  ParsedOto parsed;      // the winning candidate's entries; empty when none gave entries
  std::string text;      // the winning candidate's text (after the byte-order mark)
  bool bom = false;      // the file starts with a UTF-8 byte-order mark
  std::string encoding;  // "UTF-8", "Shift-JIS" or "GBK"; empty when none gave entries
  long score = -1;       // entries + 100 000 × entries whose file exists
  long runnerUp = -1;    // the best score of the other candidates (-1: none gave entries)
};

// Reads one oto.ini (a read error is passed back) and guesses its encoding; file names are
// looked up in folderDir, the folder holding it.
Result<OtoFile> readOtoFile(const std::string& path, const std::string& folderDir);

// The full folder of a location's entries.
std::string otoFolderDir(const std::string& bankDir, const std::string& folder);

}  // namespace tv
