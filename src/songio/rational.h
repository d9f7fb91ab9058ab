// Exact fractions for score time: MusicXML durations are counted in divisions of a quarter
// note, and the divisions may change mid-piece, so positions are kept as fractions of a beat
// and become a double only at the end. Every operation reports an overflow instead of wrapping.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tv {

struct Rational {
  int64_t num = 0;
  int64_t den = 1;  // always > 0, in lowest terms with num

  double ToDouble() const { return static_cast<double>(num) / static_cast<double>(den); }
  bool operator==(const Rational&) const = default;
};

// The fraction num/den in lowest terms; none when den is 0 or the result does not fit.
std::optional<Rational> MakeRational(__int128 num, __int128 den);
std::optional<Rational> Add(Rational a, Rational b);
std::optional<Rational> Sub(Rational a, Rational b);
std::optional<Rational> Div(Rational a, Rational b);
int Compare(Rational a, Rational b);  // -1, 0 or 1

// A decimal as MusicXML writes numbers ("480", "1.5", "-2"); none for anything else.
std::optional<Rational> ParseDecimal(std::string_view text);

}  // namespace tv
