#include "banktools/same_folder.h"

#include <filesystem>
#include <system_error>

#include "bank/fs_util.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// The location p resolves to; its absolute form when even that cannot be worked out.
std::string resolved(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return mustAbs(p);
  // Links are followed before ".." is applied, as the file system itself does.
  fs::path r = fs::weakly_canonical(abs, ec);
  return ec ? mustAbs(p) : mustAbs(r.string());
}

}  // namespace

bool samePath(const std::string& a, const std::string& b) {
  std::error_code ec;
  // A link or a second mount of the same folder reads differently but is the same place.
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  return resolved(a) == resolved(b);
}

bool holdsBankFiles(const std::string& dir) {
  for (const char* name : {"oto.ini", "OTO.INI", "character.txt"}) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(fs::path(dir) / name, ec))) return true;
  }
  return false;
}

}  // namespace tv
