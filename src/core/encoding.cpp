#include "core/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "core/text.h"

namespace tv {

namespace {

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Converts with glibc iconv. Bytes the source encoding cannot read (or, when encoding, the
// characters the target lacks) fail or are replaced; a sequence cut short at the end counts
// as unreadable too.
Result<std::string> convert(const char* to, const char* from, std::string_view input,
                            Unconvertible mode, std::string_view replacement,
                            bool skipWholeCharacter) {
  iconv_t raw = iconv_open(to, from);
  if (raw == reinterpret_cast<iconv_t>(-1))
    return Error(std::string("不支持的编码转换 ") + from + " → " + to);
  std::unique_ptr<void, IconvCloser> cd(raw);

  std::string out;
  out.reserve(input.size() * 3 / 2 + 16);
  char buf[4096];
  char* in = const_cast<char*>(input.data());  // iconv's signature; it does not write
  size_t inLeft = input.size();
  while (inLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(raw, &in, &inLeft, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    size_t offset = input.size() - inLeft;
    if (mode == Unconvertible::Fail)
      return Error(std::string(from) + " 编码无效（第 " + std::to_string(offset) + " 字节）");
    out += replacement;
    size_t skip = 1;
    if (skipWholeCharacter) {
      // Encoding from UTF-8: drop the whole character the target lacks, not just one byte.
      size_t i = 0;
      NextCodePoint(std::string_view(in, inLeft), i);
      skip = i;
    }
    in += skip;
    inLeft -= skip;
    iconv(raw, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
  }
  return out;
}

}  // namespace

Result<std::string> ShiftJISToUTF8(std::string_view bytes, Unconvertible mode) {
  return convert("UTF-8", "CP932", bytes, mode, "\xEF\xBF\xBD", false);
}

Result<std::string> GBKToUTF8(std::string_view bytes, Unconvertible mode) {
  return convert("UTF-8", "GBK", bytes, mode, "\xEF\xBF\xBD", false);
}

Result<std::string> UTF8ToShiftJIS(std::string_view text, Unconvertible mode) {
  return convert("CP932", "UTF-8", text, mode, "?", true);
}

}  // namespace tv
