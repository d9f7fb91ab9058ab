// One track of a project as a UTAU sequence file: 480 ticks per beat, gaps written as rest
// notes ("R"), in Shift-JIS as UTAU expects, or in UTF-8 (with "Charset=UTF-8") when a lyric
// or name has a character Shift-JIS cannot hold, such as most Chinese characters.
#pragma once

#include <string>

#include "core/model.h"
#include "songio/import_report.h"

namespace tv {

struct UstText {
  std::string bytes;
  bool utf8 = false;  // Shift-JIS could not hold every character
};

// The file for track t of a project named projectName at tempo. The track is written one note
// at a time (see MakeMonophonic); what that changed is counted into report.
UstText EncodeUST(const Track& t, const std::string& projectName, double tempo,
                  ImportReport& report);

}  // namespace tv
