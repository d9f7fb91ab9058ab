// Lower-casing of keys (aliases, file names, lyrics): the simple Unicode mapping per code
// point, so full-width and accented letters match like ASCII ones do.
#pragma once

#include <string>
#include <string_view>

namespace tv {

// Invalid UTF-8 bytes come back as U+FFFD.
std::string ToLowerText(std::string_view s);

}  // namespace tv
