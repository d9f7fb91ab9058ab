/*
 * Decodes and encodes UTF-8 by hand and builds padding, quoting, duration text, trimming and
 * number parsing in Go's forms. NextCodePoint is the single decoder: DecodeUtf8 loops over it, and
 * RuneCount, the padding functions and Quote go through DecodeUtf8, so they agree on how invalid
 * bytes count. Nothing is shared between calls. TrimSpace returns a view into the caller's text,
 * which must outlive it.
 */
#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cctype>

namespace tv {

// The lead byte gives the length, the first payload bits and the smallest value that length may
// carry; each continuation byte adds six bits. For E3 81 82, cp goes from 3 to 0xC1 to 0x3042.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t len = 0;
  char32_t cp = 0, min = 0;
  if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
  else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
  else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
  // A stray continuation byte or a lead byte from 0xF8 up leaves len at 0. The size test keeps the
  // loop below from reading past the end when a sequence is cut short.
  bool ok = len > 0 && i + len <= s.size();
  for (size_t k = 1; ok && k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) ok = false;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid, as in Go.
  if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
  if (!ok) {
    // Skipping just one byte lets decoding resume at the next one, so in E3 followed by "a" the
    // "a" is kept.
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

std::vector<char32_t> DecodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  // Each code point uses at least one byte, so the byte count is an upper bound and the vector
  // never regrows.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) out.push_back(NextCodePoint(s, i));
  return out;
}

std::string EncodeUtf8(char32_t cp) {
  std::string out;
  // Surrogates and values past the Unicode range have no valid encoding, so the replacement
  // character is written in their place.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For 0x3042 the three bytes are E3, 81 and 82, the reverse of the decoding above.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string EncodeUtf8(const std::vector<char32_t>& cps) {
  std::string out;
  for (char32_t cp : cps) out += EncodeUtf8(cp);
  return out;
}

size_t RuneCount(std::string_view s) { return DecodeUtf8(s).size(); }

std::string PadRight(std::string_view s, size_t width) {
  size_t n = RuneCount(s);
  std::string out(s);
  // The comparison has to come first: width - n is unsigned and would wrap to a huge count for
  // longer text.
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string PadLeft(std::string_view s, size_t width) {
  size_t n = RuneCount(s);
  std::string out;
  if (n < width) out.append(width - n, ' ');
  out += s;
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  // Decoding first means an invalid byte comes out as an encoded U+FFFD, not as a \x escape.
  std::vector<char32_t> cps = DecodeUtf8(s);
  for (char32_t cp : cps) {
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
        else if (cp >= 0x80 && cp < 0xA0) out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        else out += EncodeUtf8(cp);
    }
  }
  out += '"';
  return out;
}

namespace {

// Go prints the fraction with trailing zeros removed.
std::string trimmedFraction(uint64_t whole, uint64_t frac, int digits) {
  std::string out = std::to_string(whole);
  if (frac == 0) return out;
  // Padding to the full digit count keeps leading zeros. For 1050 ns, whole is 1 and frac is 50,
  // which becomes "050", then "05", giving "1.05".
  std::string f = fmt::format("{:0{}}", frac, digits);
  while (!f.empty() && f.back() == '0') f.pop_back();
  return out + "." + f;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  bool neg = ns < 0;
  // Negating the smallest int64_t would overflow. Adding one before the negation and one back as
  // unsigned gives its magnitude, 9223372036854775808.
  uint64_t u = neg ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  std::string body;
  if (u < 1000) {
    body = std::to_string(u) + "ns";
  } else if (u < 1000000) {
    body = trimmedFraction(u / 1000, u % 1000, 3) + "µs";
  } else if (u < 1000000000) {
    body = trimmedFraction(u / 1000000, u % 1000000, 6) + "ms";
  } else {
    // For 61500 ms, secs is 61 and frac 500000000, so m is 1, s is 1 and the text is "1m1.5s".
    // Once hours are present, zero minutes and seconds are printed too, as in "1h0m0s".
    uint64_t secs = u / 1000000000, frac = u % 1000000000;
    uint64_t h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
    std::string sec = trimmedFraction(s, frac, 9) + "s";
    if (h > 0) body = fmt::format("{}h{}m{}", h, m, sec);
    else if (m > 0) body = fmt::format("{}m{}", m, sec);
    else body = sec;
  }
  return neg ? "-" + body : body;
}

std::string_view TrimSpace(std::string_view s) {
  auto isSpaceAt = [&](size_t i, bool fromEnd) -> size_t {
    // Returns the byte length of a white-space character at i (or ending at i), else 0.
    static const char* const kUnicodeSpaces[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001",
                                                 "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                                 "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                                 "\u2029", "\u202f", "\u205f", "\u3000"};
    unsigned char c = static_cast<unsigned char>(fromEnd ? s[i - 1] : s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (const char* sp : kUnicodeSpaces) {
      std::string_view w(sp);
      // Backwards, the size test stops i - w.size() from wrapping; forwards, substr cuts the count
      // off at the end of the text.
      if (fromEnd ? (i >= w.size() && s.substr(i - w.size(), w.size()) == w)
                  : s.substr(i, w.size()) == w)
        return w.size();
    }
    return 0;
  };
  size_t b = 0, e = s.size();
  while (b < e) {
    size_t n = isSpaceAt(b, false);
    if (!n) break;
    b += n;
  }
  // Stopping at b leaves an empty view when the whole text is white space.
  while (e > b) {
    size_t n = isSpaceAt(e, true);
    if (!n) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because std::tolower is undefined for negative values, which
  // non-ASCII bytes become where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool HasSuffix(std::string_view s, std::string_view suffix) {
  // The size test guards the subtraction; a wrapped start position would make substr throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool HasPrefix(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

namespace {

// from_chars takes a minus sign but no plus sign; Go takes either, once.
std::string_view dropPlus(std::string_view s) {
  // In "+-5" the plus stays, so from_chars rejects the text. A lone "+" becomes empty, which both
  // callers turn into no value.
  if (!s.empty() && s[0] == '+' && (s.size() == 1 || s[1] != '-')) s.remove_prefix(1);
  return s;
}

}  // namespace

std::optional<double> ParseFloat(std::string_view s) {
  s = dropPlus(s);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so the end check is what rejects "5x".
  // The words "inf" and "nan" do parse, and a caller that needs a finite number must test for it.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int64_t> ParseInt(std::string_view s) {
  s = dropPlus(s);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // "1.5" and "1e3" stop after the first digit and are rejected here; a value beyond int64_t sets
  // ec.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace tv
