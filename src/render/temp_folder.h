// The process's own temporary folder: one folder made with mkdtemp under the system's
// temporary folder on first use, so files exchanged with helper programs never sit under
// fixed, guessable names in a shared place. It is removed when the process exits.
#pragma once

#include <string>

#include "core/error.h"

namespace tv {

// Safe from any thread.
Result<std::string> ProcessTempDir();

}  // namespace tv
