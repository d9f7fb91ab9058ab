// Singer artwork of a bank: the avatar for lists, the standing portrait and the display name,
// found from character.txt / character.yaml (also in up to two folders above the bank, as long
// as they lie inside the bank library) or guessed from image file names and sizes. An empty
// folder has no art. Results are cached per absolute bank folder.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

struct BankArt {
  std::string Portrait;  // image path, or empty
  std::string Avatar;    // image path, or empty
  std::string Name;      // name= of character.txt, may be empty
  std::string Dir;       // the bank's absolute folder
};

// Safe from any thread; the cache lock is held only around map access, so two callers may
// compute the same folder and the later store wins.
BankArt DetectBankArt(const std::string& bankDir);
void ClearBankArtCache();

// A fallback portrait file of one folder (fixed names first, then the smallest picture,
// icons weighted down); empty when none.
std::string findPortrait(const std::string& dir);

// key=value lines (keys lower-cased, later lines win); missing file: empty.
std::map<std::string, std::string> parseCharacterTxt(const std::string& path);
// key: value lines of the raw file, nesting ignored, quotes kept.
std::map<std::string, std::string> parseCharacterYaml(const std::string& path);
// Valid UTF-8 as it is, else Shift-JIS, else GBK, else the raw bytes.
std::string decodeTextBestEffort(std::string_view raw);
// Files of dir with an image extension, in name order.
std::vector<std::string> listImages(const std::string& dir);

bool imageExt(std::string_view path);
bool avatarHint(std::string_view fileName);
bool portraitHint(std::string_view fileName);

}  // namespace tv
