// Finding and holding the one text face. The face source is the font file's bytes; each
// canvas makes faces of the sizes it needs from it. Without a source, text is skipped.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"

namespace tv::platform {

struct FaceSource {
  std::string path;
  std::vector<unsigned char> bytes;
};

// Where to look, in order: the classic Windows Chinese faces, then the face fontconfig picks
// for Simplified Chinese (only when it really covers Chinese), then WenQuanYi Micro Hei.
std::vector<std::string> FontCandidates();

// The first candidate that reads and parses as a font (face 0 of a collection).
Result<std::shared_ptr<const FaceSource>> LoadFaceSource(std::span<const std::string> candidates);

// The process-wide face source used by every text call; null means no text.
void SetFaceSource(std::shared_ptr<const FaceSource> source);
std::shared_ptr<const FaceSource> CurrentFaceSource();

}  // namespace tv::platform
