/*
 * Builds JSON text by appending to one string as the calls arrive. Each value first passes
 * beforeValue, which uses the stack of open containers and the after-key flag to decide on comma
 * and line break. Inside an object each value needs a Key before it, and each Begin needs its
 * matching End. A number that cannot be written is remembered, and Finish then returns that error
 * in place of the text.
 */
#include "core/json_writer.h"

#include <charconv>
#include <cmath>

#include "core/text.h"

namespace tv {

std::string JsonQuote(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp = NextCodePoint(s, i);
    switch (cp) {
      // Here continue moves on to the next code point, past the general handling below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    // The decoder gives U+FFFD for bad bytes and for a real U+FFFD alike; only the source bytes
    // tell them apart.
    bool invalid = cp == 0xFFFD && s.substr(start, i - start) != "\xEF\xBF\xBD";
    if (invalid) {
      out += "\\ufffd";
    } else if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&') {
      out += "\\u00";
      out += kHex[cp >> 4];
      out += kHex[cp & 0xF];
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

Result<std::string> JsonNumber(double x) {
  if (!std::isfinite(x)) {
    return Error(std::string("json: unsupported value: ") +
                 (std::isnan(x) ? "NaN" : (x > 0 ? "+Inf" : "-Inf")));
  }
  // The shortest digits that read back to x, from the scientific form "-d.ddde±XX".
  char buf[64];
  // Without a precision argument to_chars picks the shortest digits that round-trip.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exp10 = std::stoi(std::string(sci.substr(e + 1)));
  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;

  double a = std::fabs(x);
  // Zero is kept out of the exponent form; its digits "0" with exponent 0 come out as "0", or "-0"
  // when signed.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    out += digits[0];
    if (digits.size() > 1) out += '.' + digits.substr(1);
    // Exponent without leading zeros: 1e-7, 1e+21.
    out += exp10 < 0 ? "e-" : "e+";
    out += std::to_string(exp10 < 0 ? -exp10 : exp10);
    return out;
  }
  if (exp10 < 0) {
    // For 1.5e-03 the digits are "15": two zeros follow the point, giving 0.0015.
    out += "0.";
    out.append(static_cast<size_t>(-exp10 - 1), '0');
    out += digits;
  } else {
    // Count of digits before the point. 1.2e+02 needs 3 and has "12", so one zero is added: 120.
    // 1.25e+00 needs 1 and splits into 1.25.
    size_t whole = static_cast<size_t>(exp10) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
    } else {
      out += digits.substr(0, whole) + '.' + digits.substr(whole);
    }
  }
  return out;
}

void JsonWriter::newline(size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void JsonWriter::beforeValue() {
  // A value after a key stays on the key's line, and Key has already counted the member and
  // written its comma.
  if (afterKey_) {  // the key already placed us
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (top.count++ > 0) out_ += ',';
  newline(stack_.size());
}

void JsonWriter::Key(std::string_view key) {
  // Needs an open container, since the top of the stack is read unchecked.
  Level& top = stack_.back();
  if (top.count++ > 0) out_ += ',';
  newline(stack_.size());
  out_ += JsonQuote(key);
  out_ += ": ";
  afterKey_ = true;
}

void JsonWriter::BeginObject() {
  beforeValue();
  out_ += '{';
  stack_.push_back({true, 0});
}

void JsonWriter::BeginArray() {
  beforeValue();
  out_ += '[';
  stack_.push_back({false, 0});
}

void JsonWriter::end(char closer) {
  // Read before the pop; the line break after it uses the parent's depth. An empty container gets
  // no break and closes as {} or [].
  bool hadMembers = stack_.back().count > 0;
  stack_.pop_back();
  if (hadMembers) newline(stack_.size());
  out_ += closer;
}

void JsonWriter::EndObject() { end('}'); }
void JsonWriter::EndArray() { end(']'); }

void JsonWriter::String(std::string_view s) {
  beforeValue();
  out_ += JsonQuote(s);
}

void JsonWriter::Number(double x) {
  beforeValue();
  Result<std::string> text = JsonNumber(x);
  if (text) {
    out_ += *text;
  } else {
    // Keeps the first error only. The 0 fills the value's place so that later calls can go on as
    // usual.
    if (error_.empty()) error_ = text.error().text();
    out_ += '0';
  }
}

void JsonWriter::Int(int64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void JsonWriter::Bool(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
}

void JsonWriter::Null() {
  beforeValue();
  out_ += "null";
}

Result<std::string> JsonWriter::Finish() const {
  if (!error_.empty()) return Error(error_);
  return out_;
}

}  // namespace tv
