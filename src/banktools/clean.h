// Bank cleaning: every WAV of a bank through the high-pass (and, optionally, the noise
// reduction), normalised, into a new folder. Nothing else is copied.
#pragma once

#include <string>

#include "core/error.h"

namespace tv {

// An empty dstDir means srcDir + "-hp". Returns the number of files written.
Result<int> CleanBank(const std::string& srcDir, const std::string& dstDir, double cutoff,
                      double dnStrength, bool verbose);

}  // namespace tv
