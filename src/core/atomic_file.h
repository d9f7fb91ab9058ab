// Saving without risk to the previous file: the data goes to NAME.tmp in the same folder,
// is flushed to disk and then renamed over NAME. When anything fails, NAME is untouched,
// the temporary file is removed and the operating system's error is returned.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace tv {

// Writes data to path (created rw-r--r-- before the umask).
Status WriteFileAtomic(const std::string& path, std::string_view data);

}  // namespace tv
