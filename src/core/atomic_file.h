// Saving without risk to the previous file: the data goes to a new temporary file beside NAME
// ("NAME.tmp-PID-RANDOM", created exclusively, so two writers of one file never meet in it),
// is flushed to disk (unless the caller says not to) and then renamed over NAME. When anything
// fails, NAME is untouched, the temporary file is removed and the operating system's error is
// returned. Temporary files of NAME left by a writer that was killed are removed by the next
// write of NAME.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tv {

// Writes data to path; a new file is created with newFileMode before the umask. An existing
// file keeps its permissions, a file we may not write is refused as writing it in place would
// be, and a symbolic link is followed so the file it points to is the one replaced. A device
// or pipe cannot be replaced and is written in place.
enum class FlushToDisk { Yes, No };
Status WriteFileAtomic(const std::string& path, std::string_view data, unsigned newFileMode = 0644,
                       FlushToDisk flush = FlushToDisk::Yes);
// The same with the file's data given in parts, written one after another (a header and a
// large body need not be copied into one buffer first).
Status WriteFileAtomic(const std::string& path, std::span<const std::string_view> parts,
                       unsigned newFileMode = 0644, FlushToDisk flush = FlushToDisk::Yes);

}  // namespace tv
