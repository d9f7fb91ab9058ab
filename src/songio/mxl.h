// Compressed MusicXML (.mxl): a zip archive whose META-INF/container.xml names the score
// inside. Read from memory with libzip; nothing is ever extracted to disk, a name that leads
// out of the archive is refused, and the score is read only up to the project-file limit.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace tv {

// The MusicXML text of the score the archive holds.
Result<std::string> ExtractMxlScore(std::string_view zipBytes);

}  // namespace tv
