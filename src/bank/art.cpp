/*
 * Finds the name, avatar and portrait to show for a bank. DetectBankArt makes the folder absolute
 * and answers from a mutex-guarded cache, or else runs detectUncached, which reads the character
 * files, resolves the pictures they name, and fills the gaps by file-name hints and file sizes.
 * Results stay cached until ClearBankArtCache is called. findPortrait is a separate, simpler
 * search of one folder that uses neither the character files nor the cache.
 */
#include "bank/art.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "bank/fs_util.h"
#include "bank/library.h"
#include "bank/lower.h"
#include "bank/oto.h"
#include "bank/voicebank.h"
#include "core/encoding.h"
#include "core/file_io.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace tv {

namespace {

std::mutex artCacheMu;
// Keyed by absolute bank folder. A bank without pictures is stored too, so its folders are not
// scanned again.
std::unordered_map<std::string, BankArt> artCache;

// Extension of the last path element, lower-cased, with its dot.
std::string extOf(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "v1.0/icon" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return ToLowerText(path.substr(dot));
}

// Only the file name is lower-cased, so the hints must be given in lower case. They match anywhere
// in the name.
bool containsAny(std::string_view fileName, std::initializer_list<std::string_view> hints) {
  std::string lower = ToLowerText(fileName);
  return std::any_of(hints.begin(), hints.end(),
                     [&](std::string_view h) { return lower.find(h) != std::string::npos; });
}

// Pictures are only ever regular files: a name leading to a device or a pipe is no picture.
bool isFile(const fs::path& p) {
  // The error_code overload turns a missing or unreadable path into false instead of an exception.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Lines of a key/value file: trimmed, blank and "-"/"#" lines skipped, split at the first sep
// that follows at least one character; key lower-cased; empty keys and values dropped.
std::map<std::string, std::string> scanKeyValues(std::string_view text, char sep) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimSpace(text.substr(start, end - start));
    // On the last line this moves start past text.size(), which is what ends the loop.
    start = end + 1;
    if (line.empty() || line.front() == '-' || line.front() == '#') continue;
    size_t pos = line.find(sep);
    if (pos == std::string_view::npos || pos == 0) continue;
    std::string key = ToLowerText(TrimSpace(line.substr(0, pos)));
    std::string_view value = TrimSpace(line.substr(pos + 1));
    if (key.empty() || value.empty()) continue;
    // A repeated key keeps its last value. Only the first separator splits, so "image=a=b.png"
    // gives "a=b.png".
    out[key] = std::string(value);
  }
  return out;
}

// The bank folder, its parent and its grandparent, never the file-system root.
std::vector<std::string> searchFolders(const std::string& abs) {
  std::vector<std::string> dirs{abs};
  // A parent counts only while it lies inside the bank library: the library folder itself,
  // the working folder and everything above them hold no singer's pictures.
  const std::string root = mustAbs(BankRoot());
  fs::path p(abs);
  for (int i = 0; i < 2; ++i) {
    fs::path parent = p.parent_path();
    if (parent.empty() || parent == p || parent == parent.root_path()) break;
    // The slash keeps a sibling such as "/lib2" from passing for "/lib". With the library at
    // "/lib", the bank "/lib/a/b/c" also searches "/lib/a/b" and "/lib/a", while "/lib/a" searches
    // only itself.
    if (!parent.string().starts_with(root + "/")) break;
    dirs.push_back(parent.string());
    p = parent;
  }
  return dirs;
}

// The first search folder in which rel (as written in a character file, possibly with
// backslashes) names an existing file. A name leading out of the folder names no picture:
// a character file must not point the program at files elsewhere on the system.
std::string findRelative(const std::vector<std::string>& dirs, const std::string& rel) {
  for (const std::string& d : dirs) {
    fs::path p = bankFileInside(d, rel);
    if (!p.empty() && isFile(p)) return p.string();
  }
  return "";
}

struct Image {
  std::string path;
  uintmax_t size;
};

BankArt detectUncached(const std::string& abs) {
  std::vector<std::string> dirs = searchFolders(abs);
  std::map<std::string, std::string> txt, yaml;
  for (const std::string& d : dirs) {
    // Files are not merged: the nearest folder whose file yields any pair supplies the whole map.
    // A bank whose own character.txt holds just an image gets no name from its parent's file.
    if (txt.empty()) txt = parseCharacterTxt((fs::path(d) / "character.txt").string());
    if (yaml.empty()) yaml = parseCharacterYaml((fs::path(d) / "character.yaml").string());
  }
  BankArt art;
  art.Dir = abs;
  if (auto it = txt.find("name"); it != txt.end()) art.Name = it->second;
  std::string avatar, portrait;
  if (auto it = txt.find("image"); it != txt.end()) avatar = findRelative(dirs, it->second);
  if (auto it = yaml.find("portrait"); it != yaml.end()) portrait = findRelative(dirs, it->second);

  // Ordered from the bank folder outwards and by path within each folder. The picks below replace
  // a candidate only on a strictly better size, so ties go to the nearer folder.
  std::vector<Image> images;
  for (const std::string& d : dirs) {
    for (std::string& path : listImages(d)) {
      std::error_code ec;
      uintmax_t size = fs::file_size(path, ec);
      if (!ec) images.push_back({std::move(path), size});
    }
  }
  auto fileName = [](const Image& im) { return fs::path(im.path).filename().string(); };
  // Without a named avatar, the choice is the smallest picture with an avatar hint, then the first
  // .bmp, then the smallest picture of all.
  if (avatar.empty()) {
    const Image* pick = nullptr;
    for (const Image& im : images) {
      if (avatarHint(fileName(im)) && (!pick || im.size < pick->size)) pick = &im;
    }
    if (!pick) {
      for (const Image& im : images) {
        if (extOf(im.path) == ".bmp") {
          pick = &im;
          break;
        }
      }
    }
    if (!pick) {
      for (const Image& im : images) {
        if (!pick || im.size < pick->size) pick = &im;
      }
    }
    if (pick) avatar = pick->path;
  }
  if (portrait.empty()) {
    const Image* hinted = nullptr;
    const Image* largest = nullptr;
    for (const Image& im : images) {
      // Leaving the avatar out gives the portrait a different picture whenever another one is
      // listed.
      if (im.path == avatar) continue;
      // Larger is better here, the reverse of the avatar; a hinted picture beats a bigger unhinted
      // one.
      if (portraitHint(fileName(im)) && (!hinted || im.size > hinted->size)) hinted = &im;
      if (!largest || im.size > largest->size) largest = &im;
    }
    if (hinted) {
      portrait = hinted->path;
    } else if (largest) {
      portrait = largest->path;
    }
  }
  art.Portrait = portrait.empty() ? avatar : portrait;
  // The avatar search takes something whenever a picture was listed, so this fallback matters only
  // when none was and character.yaml still named a portrait. With no picture at all, both paths
  // stay empty.
  art.Avatar = avatar.empty() ? portrait : avatar;
  return art;
}

}  // namespace

bool imageExt(std::string_view path) {
  std::string ext = extOf(path);
  return ext == ".bmp" || ext == ".jpg" || ext == ".png" || ext == ".jpeg" || ext == ".webp";
}

bool avatarHint(std::string_view fileName) {
  return containsAny(fileName, {"icon", "avatar", "256", "128", "face", "head", "头像", "顔"});
}

bool portraitHint(std::string_view fileName) {
  return containsAny(fileName,
                     {"portrait", "artwork", "art", "立绘", "全身", "full", "1000", "stand"});
}

// The order decides ambiguous bytes: text that converts as Shift-JIS is never tried as GBK. If
// nothing fits, the raw bytes come back unchanged, so the result may not be UTF-8.
std::string decodeTextBestEffort(std::string_view raw) {
  if (raw.empty()) return "";
  if (EncodeUtf8(DecodeUtf8(raw)) == raw) return std::string(raw);  // valid UTF-8
  if (auto sjis = ShiftJISToUTF8(raw)) return std::move(*sjis);
  if (auto gbk = GBKToUTF8(raw)) return std::move(*gbk);
  return std::string(raw);
}

std::map<std::string, std::string> parseCharacterTxt(const std::string& path) {
  auto raw = ReadFileBytes(path, kBankTextFileLimit);
  // A file that can't be read gives the same empty map as one without pairs, so detectUncached
  // moves on to the next folder.
  if (!raw) return {};
  return scanKeyValues(decodeTextBestEffort(trimBOM(*raw)), '=');
}

std::map<std::string, std::string> parseCharacterYaml(const std::string& path) {
  auto raw = ReadFileBytes(path, kBankTextFileLimit);
  if (!raw) return {};
  // A flat reading: lines are trimmed, so an indented key counts like a top-level one, and list
  // items starting with "-" are skipped.
  return scanKeyValues(*raw, ':');
}

std::vector<std::string> listImages(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (isFile(e.path()) && imageExt(e.path().filename().string())) {
      out.push_back(e.path().string());
    }
  }
  // Directory order is unspecified; sorting makes the first-match and tie rules in detectUncached
  // repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// The fixed names are tried in order and the first that exists wins whatever its size. Otherwise
// the lowest score among the folder's pictures decides, and the result is empty if there is none.
std::string findPortrait(const std::string& dir) {
  static constexpr const char* kPortraitCandidates[] = {
      "portrait.png", "portrait.bmp", "portrait.jpg",  "icon.bmp",      "icon.png",
      "teto.bmp",     "teto.png",     "character.png", "character.bmp",
  };
  for (const char* name : kPortraitCandidates) {
    fs::path p = fs::path(dir) / name;
    std::error_code ec;
    if (fs::exists(p, ec)) return p.string();
  }
  std::vector<fs::path> entries;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) entries.push_back(e.path());
  std::sort(entries.begin(), entries.end());
  std::string best;
  // Also an upper bound: a file scoring 2^40 or more is never chosen.
  uintmax_t bestScore = uintmax_t{1} << 40;
  for (const fs::path& p : entries) {
    if (!isFile(p)) continue;
    std::string ext = extOf(p.filename().string());
    if (ext != ".png" && ext != ".bmp" && ext != ".jpg" && ext != ".jpeg") continue;
    std::error_code sizeEc;
    uintmax_t size = fs::file_size(p, sizeEc);
    if (sizeEc) continue;
    std::string lower = ToLowerText(p.filename().string());
    // Dividing by 100 favours icons without making them certain: "myicon.png" at 200000 bytes
    // scores 2000 and beats a plain 5000-byte picture, but loses to a plain one of 1500.
    uintmax_t score =
        lower.find("icon") != std::string::npos || lower.find("256") != std::string::npos
            ? size / 100
            : size;
    if (score < bestScore) {
      bestScore = score;
      best = p.string();
    }
  }
  return best;
}

BankArt DetectBankArt(const std::string& bankDir) {
  if (bankDir.empty()) return {};  // no bank: not the working folder's pictures
  std::string abs = mustAbs(bankDir);
  {
    std::lock_guard lock(artCacheMu);
    auto it = artCache.find(abs);
    if (it != artCache.end()) return it->second;
  }
  // Runs without the lock, so slow disk work on one bank does not hold up lookups of others. Two
  // threads may scan the same bank at once; the later result simply replaces the earlier.
  BankArt art = detectUncached(abs);
  std::lock_guard lock(artCacheMu);
  artCache[abs] = art;
  return art;
}

// Needed for changed pictures or character files to show up; BankArt values already returned are
// copies and keep their old paths.
void ClearBankArtCache() {
  std::lock_guard lock(artCacheMu);
  artCache.clear();
}

}  // namespace tv
