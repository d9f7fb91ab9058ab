// Reading our JSON files with the usual tolerances: a member's key matches a field exactly or,
// when no field has that exact name, ignoring letter case; unknown keys are ignored; null
// leaves a field as it was; a value of the wrong type (a string for a number, a fraction or an
// out-of-range number for an integer) is an error naming the field.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tv {

// Keeps the members in file order, so a key given twice ends with its last value.
using Json = nlohmann::ordered_json;

// The parsed document, or the parser's message. Bytes that are not UTF-8 read as U+FFFD.
Result<Json> ParseJson(std::string_view text);

// One field of a record: its key and how a non-null value is stored. `where` is the field's
// path ("tracks.notes.Pitch") for error messages.
struct JsonField {
  std::string_view key;
  std::function<Status(const Json& value, const std::string& where)> decode;
};

// Decodes obj (an object, or null which changes nothing) field by field.
Status DecodeObject(const Json& obj, const std::string& where,
                    std::initializer_list<JsonField> fields);

// Typed decoders for a JsonField's decode.
Status DecodeString(const Json& v, const std::string& where, std::string& out);
Status DecodeBool(const Json& v, const std::string& where, bool& out);
Status DecodeNumber(const Json& v, const std::string& where, double& out);
Status DecodeInt(const Json& v, const std::string& where, int64_t& out);
// An array: each element decoded by item into a new element (null elements stay zero);
// `wasNull` is set when the array itself is null.
template <typename T>
Status DecodeArray(const Json& v, const std::string& where, std::vector<T>& out,
                   const std::function<Status(const Json&, const std::string&, T&)>& item,
                   bool* wasNull = nullptr);

Error JsonTypeError(const Json& v, const std::string& where, std::string_view type);

template <typename T>
Status DecodeArray(const Json& v, const std::string& where, std::vector<T>& out,
                   const std::function<Status(const Json&, const std::string&, T&)>& item,
                   bool* wasNull) {
  if (v.is_null()) {
    out.clear();
    if (wasNull) *wasNull = true;
    return Ok();
  }
  if (!v.is_array()) return JsonTypeError(v, where, "array");
  if (wasNull) *wasNull = false;
  out.clear();
  out.reserve(v.size());
  for (const Json& element : v) {
    T& slot = out.emplace_back();
    if (element.is_null()) continue;
    if (Status s = item(element, where, slot); !s) return s;
  }
  return Ok();
}

}  // namespace tv
