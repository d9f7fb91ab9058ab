// Bank cleaning: every WAV of a bank through the high-pass (and, optionally, the noise
// reduction), normalised, into a new folder. Nothing else is copied.
#pragma once

#include <string>

#include "banktools/file_batch.h"
#include "core/error.h"
#include "core/work_progress.h"

namespace tv {

// An empty dstDir means srcDir + "-hp". An error means nothing was done; files that fail are
// counted in the batch (written: files written). Each file is counted on *progress when given.
Result<FileBatch> CleanBank(const std::string& srcDir, const std::string& dstDir, double cutoff,
                            double dnStrength, bool verbose,
                            WorkProgress* progress = nullptr);

}  // namespace tv
