// Reading a song file from outside: regular files only, and never more than a limit, so a
// device, a pipe or a runaway file cannot hang the import or exhaust memory.
#pragma once

#include <cstddef>
#include <string>

#include "core/error.h"

namespace tv {

// Largest song file we read (MIDI, MusicXML, compressed MusicXML); real songs stay far below.
inline constexpr size_t kMaxSongFileBytes = 32u << 20;

// The bytes of the regular file path, or an error: the open/read error, "… 不是普通文件",
// or "… 太大（超过 N MB）" when it holds more than maxBytes.
Result<std::string> ReadSongBytes(const std::string& path, size_t maxBytes = kMaxSongFileBytes);

}  // namespace tv
