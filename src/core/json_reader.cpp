/*
 * Turns JSON text into a parsed tree and then into typed values, with failures returned as results
 * instead of exceptions. ParseJson repairs the bytes first and parses afterwards. DecodeObject
 * then walks an object's members, finds the JsonField for each and runs its decoder, which may be
 * one of the typed decoders here or a nested DecodeObject. The growing path is handed down through
 * these calls so that JsonTypeError can name the failing field.
 */
#include "core/json_reader.h"

#include <cmath>

#include "core/text.h"

namespace tv {

namespace {

// Invalid UTF-8 inside strings reads as U+FFFD rather than failing the whole file.
std::string withValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    char32_t cp = NextCodePoint(text, i);
    // The bytes from start to i are what this step consumed. A bad sequence becomes the three
    // bytes of U+FFFD, so the text may grow past the reserved size.
    if (cp == 0xFFFD && text.substr(start, i - start) != "\xEF\xBF\xBD") out += "\xEF\xBF\xBD";
    else out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  try {
    std::string clean = withValidUtf8(text);
    // The parser throws on malformed text as well as on ill-formed UTF-8, hence the repair before
    // it.
    return Json::parse(clean.begin(), clean.end());
  } catch (const Json::exception& e) {
    return Error(e.what());
  }
}

namespace {

const char* kindOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::null: return "null";
    default: return "number";
  }
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

}  // namespace

Error JsonTypeError(const Json& v, const std::string& where, std::string_view type) {
  std::string what = kindOf(v);
  if (v.is_number()) what += " " + v.dump();
  return Error("json: cannot unmarshal " + what + " into field " + where + " of type " +
               std::string(type));
}

Status DecodeObject(const Json& obj, const std::string& where,
                    std::initializer_list<JsonField> fields) {
  if (obj.is_null()) return Ok();
  if (!obj.is_object()) return JsonTypeError(obj, where.empty() ? "(top)" : where, "object");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const JsonField* match = nullptr;
    for (const JsonField& f : fields)
      if (f.key == key) match = &f;
    // Runs only after the exact pass found nothing, so an exact name beats a case variant; among
    // variants the first field listed wins. With a field "Pitch", the key "pitch" lands here.
    if (!match) {
      for (const JsonField& f : fields)
        if (equalFoldAscii(f.key, key)) {
          match = &f;
          break;
        }
    }
    if (!match || it.value().is_null()) continue;
    // Uses the field's own spelling, not the file's: "tracks" and "notes" give "tracks.notes".
    std::string path = where.empty() ? std::string(match->key) : where + "." + std::string(match->key);
    // Stops at the first failure; members decoded before it stay stored.
    if (Status s = match->decode(it.value(), path); !s) return s;
  }
  return Ok();
}

Status DecodeString(const Json& v, const std::string& where, std::string& out) {
  if (v.is_null()) return Ok();
  if (!v.is_string()) return JsonTypeError(v, where, "string");
  out = v.get<std::string>();
  return Ok();
}

Status DecodeBool(const Json& v, const std::string& where, bool& out) {
  if (v.is_null()) return Ok();
  if (!v.is_boolean()) return JsonTypeError(v, where, "bool");
  out = v.get<bool>();
  return Ok();
}

Status DecodeNumber(const Json& v, const std::string& where, double& out) {
  if (v.is_null()) return Ok();
  if (!v.is_number()) return JsonTypeError(v, where, "float64");
  double x = v.get<double>();
  if (!std::isfinite(x)) return JsonTypeError(v, where, "float64");  // beyond the double range
  out = x;
  return Ok();
}

Status DecodeInt(const Json& v, const std::string& where, int64_t& out) {
  if (v.is_null()) return Ok();
  // Only integer literals that fit: 60.5, 60.0 and 1e2 are all refused.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    // The parser marks non-negative integers as unsigned, so -5 is taken here and 60 below.
    out = v.get<int64_t>();
    return Ok();
  }
  // Checked before the cast: 9223372036854775808 is one too large and is refused.
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    out = static_cast<int64_t>(v.get<uint64_t>());
    return Ok();
  }
  return JsonTypeError(v, where, "int64");
}

}  // namespace tv
