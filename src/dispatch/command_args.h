// Strict conversion of one command argument from the request's JSON object.
//
// Keys are the camelCase parameter names. A missing key or a value of the
// wrong type is an error, except for optional text, where a missing key and
// null both mean absent.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quirn {

// An integer from 0 to 255 (colour channels).
struct Byte {
  uint8_t value = 0;
};

// `value` rounded to the nearest float; beyond the float range it becomes
// an infinity of its sign (IEEE rounding), never undefined.
float narrow_to_float(double value);

// Integers must lie within the parameter type's range (i64: -2^63 .. 2^63-1,
// Byte: 0 .. 255); a fractional number is not an integer.
template <typename T>
std::expected<T, std::string> convert_arg(const Json* value);

template <>
std::expected<std::string, std::string> convert_arg<std::string>(const Json* value);
template <>
std::expected<std::optional<std::string>, std::string> convert_arg<std::optional<std::string>>(const Json* value);
template <>
std::expected<int64_t, std::string> convert_arg<int64_t>(const Json* value);
// A missing key and null both mean absent.
template <>
std::expected<std::optional<int64_t>, std::string> convert_arg<std::optional<int64_t>>(const Json* value);
template <>
std::expected<Byte, std::string> convert_arg<Byte>(const Json* value);
template <>
std::expected<bool, std::string> convert_arg<bool>(const Json* value);
template <>
std::expected<double, std::string> convert_arg<double>(const Json* value);
template <>
std::expected<float, std::string> convert_arg<float>(const Json* value);
template <>
std::expected<std::vector<float>, std::string> convert_arg<std::vector<float>>(const Json* value);
// The raw value as sent (null included); only a missing key is an error.
template <>
std::expected<Json, std::string> convert_arg<Json>(const Json* value);
// The raw value, or none when the key is missing or null.
template <>
std::expected<std::optional<Json>, std::string> convert_arg<std::optional<Json>>(const Json* value);

// Takes `key` from `args` (which must be an object) and converts it; the error
// text names the command and the key.
template <typename T>
std::expected<T, std::string> take_arg(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(std::string(key));
    if (it != args.end()) value = &*it;
  }
  auto converted = convert_arg<T>(value);
  if (!converted) {
    if (!value && converted.error().empty())
      return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                             "`: command " + std::string(command) + " missing required key " + std::string(key));
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                           "`: " + converted.error());
  }
  return converted;
}

}  // namespace quirn
