#include "bank/install.h"

#include <algorithm>
#include <filesystem>

#include "bank/fs_util.h"
#include "bank/library.h"
#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace tv {

namespace {

Error fsError(const std::string& op, const std::string& path, const std::error_code& ec) {
  return SystemError(op, path, ec.value());
}

// The absolute, cleaned path whose parent has its links resolved; the last element stays as
// it is, since it may be a link that is itself the thing to remove.
std::string resolvedParent(const std::string& abs) {
  fs::path p(abs);
  std::error_code ec;
  fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) return abs;
  return (parent / p.filename()).string();
}

}  // namespace

Status createJunction(const std::string& link, const std::string& target) {
  std::error_code ec;
  fs::create_directory_symlink(target, link, ec);
  if (ec) return fsError("symlink", link, ec);
  return Ok();
}

bool isJunction(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

Status copyDir(const std::string& src, const std::string& dst) {
  std::error_code ec, permEc;
  fs::create_directories(dst, ec);
  if (ec) return fsError("mkdir", dst, ec);
  fs::permissions(dst, fs::perms(0755), permEc);
  fs::recursive_directory_iterator it(src, ec), end;
  if (ec) return fsError("open", src, ec);
  for (; it != end; it.increment(ec)) {
    const fs::path& from = it->path();
    fs::path to = fs::path(dst) / from.lexically_relative(src);
    std::error_code typeEc;
    if (it->is_directory(typeEc) && !it->is_symlink(typeEc)) {
      fs::create_directories(to, ec);
      if (ec) return fsError("mkdir", to.string(), ec);
      fs::permissions(to, fs::perms(0755), permEc);
      continue;
    }
    // Only file contents are copied (links to files included); pipes and devices would
    // never finish reading, and links to folders are not walked into.
    if (!fs::is_regular_file(from, typeEc)) continue;
    auto bytes = ReadFileBytes(from.string(), kAudioFileLimit);
    if (!bytes) return bytes.error();
    if (Status w = WriteFileAtomic(to.string(), *bytes); !w) return w.error();
  }
  if (ec) return fsError("walk", src, ec);
  return Ok();
}

Result<std::string> installOneAs(const std::string& src, const std::string& root,
                                 const std::string& name) {
  // Joined as text: a name of "/" must not replace the root.
  std::string dst = root + "/" + name;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dst, ec))) return Error("已存在同名声库: " + name);
  if (!createJunction(dst, src)) {
    if (Status copied = copyDir(src, dst); !copied) return copied.error();
  }
  return name;
}

Result<std::string> installOne(const std::string& src, const std::string& root) {
  return installOneAs(src, root, pathBase(src));
}

Result<std::vector<std::string>> InstallVoicebank(const std::string& srcDir) {
  std::string trimmed(TrimSpace(srcDir));
  if (trimmed.empty()) return Error("路径为空");
  std::error_code ec;
  fs::path abs = fs::absolute(trimmed, ec);
  if (ec) return fsError("abs", trimmed, ec);
  std::string src = mustAbs(abs.string());
  if (!fs::is_directory(src, ec)) return Error("不是一个文件夹: " + src);
  std::string root = BankRoot();
  fs::create_directories(root, ec);
  if (ec) return fsError("mkdir", root, ec);

  if (IsBankDir(src)) {
    auto name = installOne(src, root);
    if (!name) return name.error();
    return std::vector<std::string>{*name};
  }
  std::string best;
  int bestCount = -1;
  std::vector<fs::path> subs;
  for (const auto& e : fs::directory_iterator(src, ec)) {
    std::error_code typeEc;
    if (e.is_directory(typeEc)) subs.push_back(e.path());
  }
  std::sort(subs.begin(), subs.end());
  for (const fs::path& sub : subs) {
    if (!IsBankDir(sub.string())) continue;
    int count = otoEntryCount(sub.string());
    if (count > bestCount) {
      bestCount = count;
      best = sub.string();
    }
  }
  if (best.empty()) return Error("这里没有找到声库（需要 oto.ini 或 dsconfig.yaml）");
  auto name = installOneAs(best, root, pathBase(src));
  if (!name) return name.error();
  return std::vector<std::string>{*name};
}

Status RemoveVoicebank(const std::string& dir) {
  std::error_code ec;
  fs::path abs = fs::absolute(dir, ec);
  if (ec) return fsError("abs", dir, ec);
  std::string target = resolvedParent(mustAbs(abs.string()));
  // The target's parent has all its links resolved, so the bank folder must be too (it may
  // itself be a link, or sit below one).
  fs::path root = fs::weakly_canonical(mustAbs(BankRoot()), ec);
  if (ec) return fsError("abs", BankRoot(), ec);
  bool inside = HasPrefix(target, root.string() + "/");
  if (!inside) return Error("拒绝删除声库目录之外的路径: " + target);
  // Nothing there is not a removal that succeeded.
  if (!fs::exists(fs::symlink_status(target, ec))) return SystemError("remove", target, ENOENT);
  if (isJunction(target)) {
    fs::remove(target, ec);
    if (ec) return fsError("remove", target, ec);
    return Ok();
  }
  fs::remove_all(target, ec);
  if (ec) return fsError("remove", target, ec);
  return Ok();
}

}  // namespace tv
