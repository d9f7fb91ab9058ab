/*
 * Finds the oto.ini files of a bank folder and reads each with the encoding that fits its folder
 * best. findOtoFiles sets the order, the folder's own file first and then the sub-folders by name,
 * and gives each location a folder that otoFolderDir turns back into a full path. readOtoFile
 * parses each decoded candidate and scores it against the files on disk, using FolderIndex for
 * names that differ only in case or Unicode form.
 */
#include "bank/oto_files.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "bank/fs_util.h"
#include "bank/lower.h"
#include "bank/voicebank.h"
#include "core/file_io.h"

namespace fs = std::filesystem;

namespace tv {

namespace {

// Keys of the entries of dir, listed once for scoring many oto lines.
class FolderIndex {
 public:
  explicit FolderIndex(std::string dir) : dir_(std::move(dir)) {}
  // Lists the folder on the first call only, so files added later are not seen. A folder that
  // can't be read leaves the set empty, and the answer is then false.
  bool contains(std::string_view name) {
    if (!listed_) {
      listed_ = true;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir_, ec)) {
        names_.insert(AliasKey(e.path().filename().string()));
      }
    }
    return names_.contains(AliasKey(fileBaseName(name)));
  }

 private:
  std::string dir_;
  bool listed_ = false;
  std::set<std::string> names_;
};

// dir/oto.ini, else dir/OTO.INI; empty when neither exists.
fs::path otoIn(const fs::path& dir) {
  std::error_code ec;
  for (const char* name : {"oto.ini", "OTO.INI"}) {
    fs::path p = dir / name;
    if (fs::exists(p, ec)) return p;
  }
  return {};
}

// The same file reached through two names (a sub-folder linked back to the bank) counts once.
std::string identity(const fs::path& p) {
  std::error_code ec;
  fs::path canon = fs::canonical(p, ec);
  return ec ? p.lexically_normal().string() : canon.string();
}

}  // namespace

std::string otoFolderDir(const std::string& bankDir, const std::string& folder) {
  return folder.empty() ? bankDir : (fs::path(bankDir) / folder).string();
}

Result<BankLayout> findOtoFiles(const std::string& dir) {
  BankLayout layout;
  layout.dir = dir;
  std::set<std::string> seen;
  if (fs::path root = otoIn(dir); !root.empty()) {
    layout.otos.push_back({"", root.string()});
    // Recorded first, so a sub-folder linked back to the bank is recognised below as already seen.
    seen.insert(identity(root));
  }
  std::vector<fs::path> subdirs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code typeEc;
    if (e.is_directory(typeEc)) subdirs.push_back(e.path());
  }
  // Directory iteration has no fixed order; sorting makes the result the same on each run.
  std::sort(subdirs.begin(), subdirs.end());
  for (const fs::path& sub : subdirs) {
    fs::path p = otoIn(sub);
    if (p.empty() || !seen.insert(identity(p)).second) continue;
    layout.otos.push_back({sub.filename().string(), p.string()});
  }
  if (layout.otos.empty()) return Error("这个目录里没有 oto.ini：" + dir);
  // A folder without an oto.ini of its own whose single sub-folder has one is that
  // sub-folder's bank, as it always was.
  if (layout.otos.size() == 1 && !layout.otos[0].folder.empty()) {
    layout.dir = (fs::path(dir) / layout.otos[0].folder).string();
    // The folder name has moved into layout.dir, so keeping it here too would append it twice in
    // otoFolderDir.
    layout.otos[0].folder.clear();
  }
  return layout;
}

Result<OtoFile> readOtoFile(const std::string& path, const std::string& folderDir) {
  auto raw = ReadFileBytes(path, kBankTextFileLimit);
  if (!raw) return raw.error();
  FolderIndex folder(folderDir);
  OtoFile out;
  out.bom = trimBOM(*raw).size() != raw->size();
  for (auto& [encoding, text] : decodeCandidates(*raw)) {
    ParsedOto parsed = parseOto(text);
    if (parsed.entries.empty()) continue;
    long exist = 0;
    for (const auto& [key, e] : parsed.entries) {
      std::error_code ec;
      // The path as written is tried first, and the index then catches spellings that differ in
      // case or composition.
      if (fs::exists(bankFilePath(folderDir, e.File), ec) || folder.contains(e.File)) ++exist;
    }
    // One existing file outweighs up to 100000 parsed lines: 10 entries with 2 files found score
    // 200010, 500 entries with 1 found score 100500.
    long score = static_cast<long>(parsed.entries.size()) + 100000 * exist;
    if (score > out.score) {
      // The former best becomes the runner-up. Candidates that tie leave score and runnerUp equal,
      // and the earlier one stays chosen.
      out.runnerUp = out.score;
      out.score = score;
      out.encoding = encoding;
      out.parsed = std::move(parsed);
      out.text = std::move(text);
    } else {
      out.runnerUp = std::max(out.runnerUp, score);
    }
  }
  return out;
}

}  // namespace tv
