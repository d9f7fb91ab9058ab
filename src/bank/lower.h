// Keys of aliases, file names and lyrics: Unicode NFC (banks zipped on some systems store
// kana decomposed, so か arrives as か + U+3099) and then the simple Unicode lower-case
// mapping per code point, so full-width and accented letters match like ASCII ones do.
#pragma once

#include <string>
#include <string_view>

namespace tv {

// Invalid UTF-8 bytes come back as U+FFFD.
std::string ToLowerText(std::string_view s);

// The NFC form of s; invalid UTF-8 comes back unchanged.
std::string NFCText(std::string_view s);

// The lookup key of an alias or file name: ToLowerText(NFCText(s)).
std::string AliasKey(std::string_view s);

}  // namespace tv
