// Writes JSON in the one layout all our files use: two spaces per level, every member and
// array element on its own line, empty containers as {} / [], no newline at the end.
// Strings escape " \ and control characters, and also < > & U+2028 U+2029 as \u00XX / \u20XX;
// invalid UTF-8 becomes \ufffd. Numbers are the shortest text that reads back to the same
// double: plain decimals for 1e-6 <= |x| < 1e21 (and 0), otherwise exponent form like 1e-7
// or 1e+21. NaN and infinities cannot be written: the writer then reports an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tv {

// The quoted, escaped form of s.
std::string JsonQuote(std::string_view s);
// The number's text, or an error for NaN and infinities.
Result<std::string> JsonNumber(double x);

class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The next member's key, inside an object.
  void Key(std::string_view key);

  void String(std::string_view s);
  void Number(double x);
  void Int(int64_t v);
  void Bool(bool b);
  void Null();

  // The text written so far, or the first error (an unwritable number).
  Result<std::string> Finish() const;

 private:
  struct Level {
    bool isObject;
    size_t count;
  };
  void beforeValue();
  void newline(size_t depth);
  void end(char closer);

  std::string out_;
  std::vector<Level> stack_;
  bool afterKey_ = false;
  std::string error_;
};

}  // namespace tv
