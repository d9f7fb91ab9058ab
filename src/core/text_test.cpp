/*
 * Checks the text helpers against fixed examples of Go's output, mostly at edges: unit changes in
 * durations, broken UTF-8, wide characters in padding, and numbers at the limit of int64_t.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(TextTest, DurationsReadAsGoPrintsThem) {
  struct Case {
    nanoseconds d;
    const char* want;
  } cases[] = {
      {nanoseconds(0), "0s"},           {milliseconds(850), "850ms"},
      {milliseconds(1234), "1.234s"},   {nanoseconds(12500), "12.5µs"},
      {nanoseconds(999), "999ns"},      {milliseconds(61500), "1m1.5s"},
      {microseconds(1500), "1.5ms"},    {-milliseconds(3), "-3ms"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.want;
}

TEST(TextTest, QuoteEscapesLikeGo) {
  EXPECT_EQ(Quote("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
  EXPECT_EQ(Quote("あ"), "\"あ\"");
  EXPECT_EQ(Quote(std::string("\x01", 1)), "\"\\x01\"");
  EXPECT_EQ(Quote("\xff"), "\"\xEF\xBF\xBD\"");  // invalid byte shows as U+FFFD
}

TEST(TextTest, InvalidBytesDecodeAsReplacementCharacter) {
  EXPECT_EQ(DecodeUtf8("a\xff" "b"), (std::vector<char32_t>{'a', 0xFFFD, 'b'}));
  // The lead byte fails for lack of a third byte and is skipped alone; the left-over continuation
  // byte then fails by itself, hence two replacements.
  EXPECT_EQ(DecodeUtf8("\xe3\x81"), (std::vector<char32_t>{0xFFFD, 0xFFFD}));  // cut short
  EXPECT_EQ(DecodeUtf8("\xc0\xaf"), (std::vector<char32_t>{0xFFFD, 0xFFFD}));  // overlong
  EXPECT_EQ(RuneCount("汐鐘ab"), 4u);
}

TEST(TextTest, PaddingCountsCharactersNotBytes) {
  // Two characters take six bytes here, so a byte count would add no padding at all.
  EXPECT_EQ(PadRight("汐鐘", 4), "汐鐘  ");
  EXPECT_EQ(PadLeft("12ms", 8), "    12ms");
  EXPECT_EQ(PadRight("toolongtext", 4), "toolongtext");
  // The front needs a multi-byte space removed and the back three ASCII ones, while the inner
  // space stays.
  EXPECT_EQ(TrimSpace("\u3000 x y\t\r\n"), "x y");
}

TEST(TextTest, NumbersParseAsGoReadsThem) {
  // The two parsers are expected to differ on fractions, exponents and the last row, which is one
  // past INT64_MAX. As doubles the last two rows are the same value, since 9223372036854775807
  // rounds up.
  struct Case {
    const char* in;
    std::optional<double> f;
    std::optional<int64_t> i;
  } cases[] = {
      {"480", 480, 480},
      {"+12", 12, 12},
      {"-3", -3, -3},
      {"007", 7, 7},
      {"1.5", 1.5, std::nullopt},
      {"1e3", 1000, std::nullopt},
      {"+-5", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt},
      {"5x", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {"1e400", std::nullopt, std::nullopt},
      {"9223372036854775807", 9223372036854775807.0, INT64_MAX},
      {"9223372036854775808", 9223372036854775808.0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseFloat(c.in), c.f) << c.in;
    EXPECT_EQ(ParseInt(c.in), c.i) << c.in;
  }
}

}  // namespace
}  // namespace tv
