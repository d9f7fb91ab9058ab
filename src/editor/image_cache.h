// Singer pictures as drawable images: one process-wide cache per image path (failures
// cached too, until ClearImageCache) and one per bank folder for its standing portrait
// (kept for the process's lifetime). Safe from any thread; the locks are held only around
// map access, never while a file is read or decoded.
#pragma once

#include <string>

#include "platform/canvas.h"

namespace tv::editor {

// The image of a picture file, or null (empty path, unreadable or undecodable file).
platform::ImagePtr LoadImageCached(const std::string& path);
void ClearImageCache();

// The portrait of a bank folder: its detected portrait, else the fallback picture of the
// folder; null when there is none.
platform::ImagePtr LoadPortrait(const std::string& dir);

}  // namespace tv::editor
