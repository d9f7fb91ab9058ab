// Bank management and inspection tools: --install, --remove, --art, --banks.
#include <fmt/format.h>

#include <filesystem>

#include "bank/art.h"
#include "bank/fs_util.h"
#include "bank/install.h"
#include "bank/library.h"
#include "cli/tools.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"

namespace tv::cli {

namespace {

// The voice bank folder of the settings, or "voicebanks" when they name none.
std::string voicebankDir() {
  // An empty setting counts as unset, so callers are never handed an empty folder name to scan.
  std::string dir = AppSettings().VoicebankDir.get();
  return dir.empty() ? "voicebanks" : dir;
}

// Installation and removal always list the default folder, whatever the settings say.
void listDefaultFolder() {
  for (const BankInfo& b : ScanVoicebanksIn("voicebanks")) Log("  [{}] {}", b.Kind, b.Name);
}

// Joins the items with single spaces inside brackets, without quoting: one name gives "[teto]",
// and an empty list gives "[]".
std::string listText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
  return out + "]";
}

// The error_code overload keeps a file that is missing or unreadable from throwing. Its failure
// value is the largest uintmax_t, so it is replaced by 0, and the report then prints 0.0.
uintmax_t sizeOrZero(const std::string& path) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace

void RunInstall(Args args) {
  auto names = InstallVoicebank(args[0]);
  // Fatal has to end the program here, because the next line dereferences names.
  if (!names) Fatal("安装失败: {}", names.error().text());
  Log("已安装 {} 个: {}", names->size(), listText(*names));
  listDefaultFolder();
}

void RunRemove(Args args) {
  if (Status s = RemoveVoicebank(args[0]); !s) Fatal("删除失败: {}", s.error().text());
  Log("已删除: {}", args[0]);
  listDefaultFolder();
}

void RunArt(Args args) {
  std::vector<BankInfo> banks;
  if (!args.empty()) {
    // Only Dir and Name are filled in, since the loop below reads nothing else of a BankInfo.
    BankInfo one;
    one.Dir = args[0];
    one.Name = pathBase(args[0]);
    banks.push_back(std::move(one));
  } else {
    banks = ScanVoicebanksIn(voicebankDir());
  }
  for (const BankInfo& b : banks) {
    // A pack may hold its bank in a subfolder, so pack can resolve to pack/inner. When no root is
    // found, the folder itself is examined.
    std::string root = FindBankRoot(b.Dir);
    if (root.empty()) root = b.Dir;
    BankArt art = DetectBankArt(root);
    Log("【{}】", b.Name);
    Log("  声库根: {}", root);
    Log("  名字:   {}", Quote(art.Name));
    if (!art.Portrait.empty()) {
      // Sizes are in binary units: 1572864 bytes / 1048576 gives "1.5 MB".
      Log("  立绘:   {} ({:.1f} MB)", art.Portrait, sizeOrZero(art.Portrait) / 1048576.0);
    } else {
      Log("  立绘:   （没找到）");
    }
    if (!art.Avatar.empty()) {
      Log("  头像:   {} ({:.1f} KB)", art.Avatar, sizeOrZero(art.Avatar) / 1024.0);
    } else {
      Log("  头像:   （没找到）");
    }
    Log("");
  }
}

void RunBanks(Args) {
  std::vector<BankInfo> banks = ScanVoicebanksIn(voicebankDir());
  Log("找到 {} 个声库:", banks.size());
  for (const BankInfo& b : banks) {
    if (b.Aliases.empty()) {
      Log("  [{}] {}  ({})", b.Kind, b.Name, b.Count);
    } else {
      Log("  [{}] {}  ({})  {}", b.Kind, b.Name, b.Count, b.Aliases);
    }
  }
}

}  // namespace tv::cli
