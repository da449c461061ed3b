// JSON values for records and command replies; key order is part of the
// contract, so records use the ordered form. An empty std::optional is null.
#pragma once

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <optional>
#include <span>

namespace quirn {
using Json = nlohmann::ordered_json;

// A 32-bit float as a JSON number written in the shortest decimal form that
// reads back as the same float: 0.6f gives 0.6, not 0.6000000238418579.
// Not-a-number and infinities give null.
inline Json json_f32(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  auto end = fmt::format_to_n(text, sizeof text, "{}", value).out;
  double widened = 0.0;
  std::from_chars(text, end, widened);
  return widened;
}

// An array of json_f32 numbers.
inline Json json_f32_array(std::span<const float> values) {
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(values.size());
  for (float v : values) array.push_back(json_f32(v));
  return array;
}
}  // namespace quirn

namespace nlohmann {
template <typename T>
struct adl_serializer<std::optional<T>> {
  static void to_json(ordered_json& j, const std::optional<T>& v) {
    if (v)
      j = *v;
    else
      j = nullptr;
  }
  static void to_json(json& j, const std::optional<T>& v) {
    if (v)
      j = *v;
    else
      j = nullptr;
  }
};
}  // namespace nlohmann
