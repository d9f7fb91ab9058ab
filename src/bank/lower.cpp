#include "bank/lower.h"

#include <unicode/uchar.h>

#include "core/text.h"

namespace tv {

std::string ToLowerText(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  if (ascii) return ToLowerAscii(s);
  std::vector<char32_t> cps = DecodeUtf8(s);
  for (char32_t& cp : cps) cp = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
  return EncodeUtf8(cps);
}

}  // namespace tv
