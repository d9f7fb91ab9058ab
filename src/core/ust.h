// Import of UTAU sequence text (.ust) as a one-track project (songio/ust_writer.h writes them).
// Files come as UTF-8 or, from Japanese UTAU installations, Shift-JIS. Besides UTAU's own keys
// the track name is read from our "TrackName" key.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/model.h"

namespace tv {

// The extension (from the last "." after the last "/" or "\") is ".ust" in any letter case.
bool IsUST(std::string_view path);

// The imported project (Path empty); the read error, or "这个 UST 里没有可用的音符".
Result<Project> LoadUST(const std::string& path);

// The file's bytes as UTF-8 text: kept when already UTF-8, else decoded from Shift-JIS.
std::string decodeUSTBytes(std::string_view data);
// Structural UTF-8 check (lead and continuation bytes only; overlong forms pass).
bool isValidUTF8(std::string_view data);

}  // namespace tv
