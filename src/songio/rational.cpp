/*
 * Does fraction arithmetic in 128 bits and brings each result back to 64. Add, Sub, Div and
 * ParseDecimal hand raw numerators and denominators to MakeRational, which fixes the sign, reduces
 * and checks the range. Compare builds no fraction and works on cross products alone.
 */
#include "songio/rational.h"

#include <limits>

#include "core/text.h"

namespace tv {

namespace {

__int128 gcd128(__int128 a, __int128 b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    __int128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

bool fits(__int128 v) {
  return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

}  // namespace

std::optional<Rational> MakeRational(__int128 num, __int128 den) {
  if (den == 0) return std::nullopt;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // 6/-4 arrives here as -6/4, g is 2 and the result is -3/2. For zero g equals den, so 0/5
  // becomes 0/1 and equal values have equal fields.
  __int128 g = gcd128(num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  // Checked after reducing, so a large product that cancels down still fits.
  if (!fits(num) || !fits(den)) return std::nullopt;
  return Rational{static_cast<int64_t>(num), static_cast<int64_t>(den)};
}

std::optional<Rational> Add(Rational a, Rational b) {
  return MakeRational(static_cast<__int128>(a.num) * b.den + static_cast<__int128>(b.num) * a.den,
                      static_cast<__int128>(a.den) * b.den);
}

std::optional<Rational> Sub(Rational a, Rational b) {
  return MakeRational(static_cast<__int128>(a.num) * b.den - static_cast<__int128>(b.num) * a.den,
                      static_cast<__int128>(a.den) * b.den);
}

// A zero b makes den 0, which MakeRational turns into none; a negative b makes den negative, and
// MakeRational moves the sign to num.
std::optional<Rational> Div(Rational a, Rational b) {
  return MakeRational(static_cast<__int128>(a.num) * b.den, static_cast<__int128>(a.den) * b.num);
}

int Compare(Rational a, Rational b) {
  // Cross products keep the order only because both denominators are positive: 1/3 against 2/5
  // compares 5 with 6.
  __int128 l = static_cast<__int128>(a.num) * b.den, r = static_cast<__int128>(b.num) * a.den;
  return l < r ? -1 : (l > r ? 1 : 0);
}

std::optional<Rational> ParseDecimal(std::string_view text) {
  std::string_view s = TrimSpace(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  __int128 num = 0, den = 1;
  bool digits = false, point = false;
  for (char c : s) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    num = num * 10 + (c - '0');
    if (point) den *= 10;
    // Checked at every digit, so long input cannot overflow the 128-bit values. It also caps the
    // text at 18 decimals, trailing zeros included, since 10^19 does not fit.
    if (num > std::numeric_limits<int64_t>::max() || den > std::numeric_limits<int64_t>::max())
      return std::nullopt;
  }
  if (!digits) return std::nullopt;
  return MakeRational(negative ? -num : num, den);
}

}  // namespace tv
