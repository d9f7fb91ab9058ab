// Legacy text encodings of UTAU banks and sequence files: Shift-JIS (as Windows reads it,
// code page 932) and GBK to UTF-8, and UTF-8 back to Shift-JIS for the oto.ini files we write.
// Thread-safe: every call converts on its own.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace tv {

// What a conversion does with bytes (or characters) the target cannot take.
enum class Unconvertible {
  Fail,     // return an error
  Replace,  // U+FFFD when decoding, '?' when encoding to Shift-JIS
};

Result<std::string> ShiftJISToUTF8(std::string_view bytes,
                                   Unconvertible mode = Unconvertible::Fail);
Result<std::string> GBKToUTF8(std::string_view bytes, Unconvertible mode = Unconvertible::Fail);
Result<std::string> UTF8ToShiftJIS(std::string_view text, Unconvertible mode = Unconvertible::Fail);

}  // namespace tv
