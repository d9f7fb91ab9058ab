// Reading whole files, with operating-system errors worded the way the log shows them:
// "open songs/a.ust: no such file or directory".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tv {

// "OP PATH: reason" for the errno value err (reason as strerror, first letter lower-case).
Error SystemError(std::string_view op, std::string_view path, int err);

// Go's filepath.Clean and filepath.Join: lexical, "." for nothing; Join skips empty parts and
// never lets an absolute second part replace the first.
std::string CleanPath(std::string_view path);
std::string JoinPath(std::string_view dir, std::string_view name);

// Creates dir and its missing parents (rwxr-xr-x before the umask), like mkdir -p.
Status MakeDirs(std::string_view dir);

// Largest file of each kind the program reads. Each is far above what real files of that kind
// hold and low enough that a hostile file is refused before it can exhaust memory.
inline constexpr uint64_t kMiB = uint64_t(1) << 20;
inline constexpr uint64_t kSettingsFileLimit = 1 * kMiB;   // settings.json
inline constexpr uint64_t kProjectFileLimit = 64 * kMiB;   // .tvr projects, imported songs
inline constexpr uint64_t kBankTextFileLimit = 16 * kMiB;  // oto.ini, character.txt/.yaml,
                                                           // dsconfig.yaml, worldtool curves
inline constexpr uint64_t kTableFileLimit = 64 * kMiB;     // dictionaries, phoneme and
                                                           // language tables, tokens.txt
inline constexpr uint64_t kImageFileLimit = 32 * kMiB;     // portraits and icons
inline constexpr uint64_t kFontFileLimit = 64 * kMiB;      // TrueType faces and collections
inline constexpr uint64_t kAudioFileLimit = 2048 * kMiB;   // WAV recordings and samples

// The bytes of the regular file at path, refused unread when it is larger than maxBytes
// ("read PATH: larger than 16 MiB"). Pipes, devices and folders are refused without
// blocking ("read PATH: not a regular file", "read PATH: is a directory"): a FIFO or a link
// to /dev/zero would otherwise hang or read without end.
Result<std::string> ReadFileBytes(const std::string& path, uint64_t maxBytes);

// Ok when path (links followed) is a regular file; else the error ReadFileBytes would give.
// For files a library opens itself (models, images).
Status CheckRegularFile(const std::string& path);

}  // namespace tv
