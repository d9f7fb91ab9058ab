/*
 * Pins down the exact text the JSON writer produces, byte for byte. Tables of input and expected
 * output cover number formatting and string escaping, while two further tests drive a JsonWriter
 * through a sequence of calls and look at what Finish returns.
 */
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace tv {
namespace {

// The cases sit on both sides of the switches to exponent form: 1e-6 and 1e20 stay plain, 1e-7 and
// 1e21 do not. The largest double and the smallest subnormal mark the ends of the range.
TEST(JsonWriterTest, NumbersAreShortestRoundTripWithTheExponentRule) {
  struct Case {
    double x;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {120, "120"},
      {0.5, "0.5"},
      {1.25, "1.25"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {-2.75, "-2.75"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},  // exponent form, one digit after the sign: never 1e-07
      {1.5e-7, "1.5e-7"},
      {1e-10, "1e-10"},
      {-3e-300, "-3e-300"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {123456789012345680000.0, "123456789012345680000"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = JsonNumber(c.x);
    ASSERT_TRUE(got) << c.want;
    EXPECT_EQ(*got, c.want);
    double back = 0;
    std::from_chars(got->data(), got->data() + got->size(), back);
    // Equality treats 0 and -0 as the same, so the sign of zero is checked by the text comparison
    // above.
    EXPECT_EQ(back, c.x) << c.want;
  }
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(JsonNumber(bad));
}

// The control character case passes its length because it starts with a NUL, which would otherwise
// end the string. In the invalid byte case the literal is split so that the b is not read as part
// of the hex escape.
TEST(JsonWriterTest, StringsEscapeLikeTheFilesNeed) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"plain 汐鐘", "\"plain 汐鐘\""},
      {"q\"b\\s", "\"q\\\"b\\\\s\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\x00\x01\x08\x0c\x1f", 5), "\"\\u0000\\u0001\\u0008\\u000c\\u001f\""},
      {"<a&b>", "\"\\u003ca\\u0026b\\u003e\""},
      {"\u2028\u2029", "\"\\u2028\\u2029\""},
      {"a\xff" "b", "\"a\\ufffdb\""},       // invalid byte
      {"\xe3\x81", "\"\\ufffd\\ufffd\""},  // sequence cut short
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD stays as it is
      {"\x7f/", "\"\x7f/\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonQuote(c.in), c.want) << c.want;
}

TEST(JsonWriterTest, LayoutIsTwoSpaceIndentWithoutTrailingNewline) {
  JsonWriter w;
  w.BeginObject();
  w.Key("a");
  w.Int(1);
  w.Key("empty");
  // Opened and closed with nothing between, so no line break may appear inside.
  w.BeginArray();
  w.EndArray();
  w.Key("obj");
  w.BeginObject();
  w.EndObject();
  w.Key("list");
  w.BeginArray();
  w.BeginObject();
  w.Key("t");
  w.Number(0.5);
  w.EndObject();
  // From here the array mixes an object with plain values; each needs its own line and comma.
  w.Null();
  w.Bool(false);
  w.String("s");
  w.EndArray();
  w.EndObject();
  Result<std::string> got = w.Finish();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got,
            "{\n"
            "  \"a\": 1,\n"
            "  \"empty\": [],\n"
            "  \"obj\": {},\n"
            "  \"list\": [\n"
            "    {\n"
            "      \"t\": 0.5\n"
            "    },\n"
            "    null,\n"
            "    false,\n"
            "    \"s\"\n"
            "  ]\n"
            "}");
}

TEST(JsonWriterTest, AnUnwritableNumberFailsTheWholeText) {
  JsonWriter w;
  w.BeginArray();
  w.Number(1);
  w.Number(std::nan(""));
  // The array is still closed normally after the failure; the error shows up only at Finish.
  w.EndArray();
  Result<std::string> got = w.Finish();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "json: unsupported value: NaN");
}

}  // namespace
}  // namespace tv
