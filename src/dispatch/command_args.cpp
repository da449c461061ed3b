/*
 * Turns one JSON value into the C++ type a command parameter asks for, or into an error text. Each
 * `convert_arg` specialization gets a pointer that is null when the key was missing, and `invalid`
 * words the type mismatches. For a missing key the error stays empty, which `take_arg` in the
 * header replaces with its "missing required key" text. Both float conversions pass through
 * `narrow_to_float`.
 */
#include "dispatch/command_args.h"

#include <cmath>
#include <limits>

namespace quirn {
namespace {

// The error for a value of the wrong type; an empty text marks a missing key.
std::string invalid(const Json* value, std::string_view expected) {
  if (!value) return {};
  std::string found;
  switch (value->type()) {
    case Json::value_t::null: found = "null"; break;
    case Json::value_t::boolean: found = "boolean `" + value->dump() + "`"; break;
    case Json::value_t::string: found = "string " + value->dump(); break;
    case Json::value_t::number_float: found = "floating point `" + value->dump() + "`"; break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: found = "integer `" + value->dump() + "`"; break;
    case Json::value_t::array: found = "sequence"; break;
    case Json::value_t::object: found = "map"; break;
    // Reached by the kinds without a JSON spelling, such as binary and discarded values.
    default: found = "value"; break;
  }
  return "invalid type: " + found + ", expected " + std::string(expected);
}

}  // namespace

float narrow_to_float(double value) {
  // Converting a double beyond the float range is undefined in C++. IEEE
  // rounding to nearest takes everything from FLT_MAX + half its last step
  // (2^128 - 2^103) to infinity and what lies below to FLT_MAX.
  constexpr double ROUNDS_TO_INFINITY = 0x1.ffffffp+127;
  constexpr float MAX = std::numeric_limits<float>::max();
  // NaN fails every comparison below, so it has to be picked out first.
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  // The bound itself counts as infinity, because a tie rounds to even: 1e39 becomes infinity.
  if (value >= ROUNDS_TO_INFINITY) return std::numeric_limits<float>::infinity();
  if (value <= -ROUNDS_TO_INFINITY) return -std::numeric_limits<float>::infinity();
  // Between the largest float and the rounding bound the result is the largest float, as for
  // 3.4028235e38; casting such a value directly would be undefined.
  if (value > MAX) return MAX;
  if (value < -MAX) return -MAX;
  return static_cast<float>(value);
}

template <>
std::expected<std::string, std::string> convert_arg<std::string>(const Json* value) {
  if (!value || !value->is_string()) return std::unexpected(invalid(value, "a string"));
  return value->get<std::string>();
}

template <>
std::expected<std::optional<std::string>, std::string> convert_arg<std::optional<std::string>>(const Json* value) {
  // Only a missing key or null means absent: an empty text stays a present value, and a number is
  // still an error.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(invalid(value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

template <>
std::expected<int64_t, std::string> convert_arg<int64_t>(const Json* value) {
  // The reader keeps integers from 2^63 up as unsigned; those are out of range
  // here, never wrapped to negative values.
  if (value && value->is_number_unsigned()) {
    auto u = value->get<uint64_t>();
    // 9223372036854775807 passes, while 9223372036854775808 gets the "invalid value" error.
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    return std::unexpected("invalid value: integer `" + value->dump() + "`, expected i64");
  }
  // `is_number_integer` is also true for unsigned values, so the branch above must come first or
  // large ones would wrap here. A float such as 5.0 fails this test and is rejected.
  if (value && value->is_number_integer()) return value->get<int64_t>();
  return std::unexpected(invalid(value, "i64"));
}

template <>
std::expected<std::optional<int64_t>, std::string> convert_arg<std::optional<int64_t>>(const Json* value) {
  if (!value || value->is_null()) return std::optional<int64_t>();
  // The value is present here, so the error passed on is never the empty text that marks a missing
  // key.
  auto number = convert_arg<int64_t>(value);
  if (!number) return std::unexpected(number.error());
  return std::optional<int64_t>(*number);
}

template <>
std::expected<Byte, std::string> convert_arg<Byte>(const Json* value) {
  auto n = convert_arg<int64_t>(value);
  if (n && *n >= 0 && *n <= 255) return Byte{static_cast<uint8_t>(*n)};
  // Covers integers outside 0 to 255 as well as those that already failed as i64, so both name u8:
  // 300 gives "invalid value: integer `300`, expected u8".
  if (value && (value->is_number_integer() || value->is_number_unsigned()))
    return std::unexpected("invalid value: integer `" + value->dump() + "`, expected u8");
  return std::unexpected(invalid(value, "u8"));
}

template <>
std::expected<bool, std::string> convert_arg<bool>(const Json* value) {
  if (!value || !value->is_boolean()) return std::unexpected(invalid(value, "a boolean"));
  return value->get<bool>();
}

template <>
std::expected<double, std::string> convert_arg<double>(const Json* value) {
  // Integers are accepted too; beyond 2^53 they may be rounded to a nearby double.
  if (!value || !value->is_number()) return std::unexpected(invalid(value, "f64"));
  return value->get<double>();
}

template <>
std::expected<float, std::string> convert_arg<float>(const Json* value) {
  if (!value || !value->is_number()) return std::unexpected(invalid(value, "f32"));
  return narrow_to_float(value->get<double>());
}

template <>
std::expected<std::vector<float>, std::string> convert_arg<std::vector<float>>(const Json* value) {
  if (!value || !value->is_array()) return std::unexpected(invalid(value, "a sequence"));
  std::vector<float> out;
  out.reserve(value->size());
  for (const auto& v : *value) {
    // One bad element rejects the whole array, and the error describes that element without its
    // position: [1, null] gives "invalid type: null, expected f32". An empty array gives an empty
    // vector.
    if (!v.is_number()) return std::unexpected(invalid(&v, "f32"));
    out.push_back(narrow_to_float(v.get<double>()));
  }
  return out;
}

template <>
std::expected<Json, std::string> convert_arg<Json>(const Json* value) {
  // The empty text is what `invalid` returns for a missing key, so `take_arg` reports it in the
  // same way.
  if (!value) return std::unexpected(std::string());
  return *value;
}

template <>
std::expected<std::optional<Json>, std::string> convert_arg<std::optional<Json>>(const Json* value) {
  if (!value || value->is_null()) return std::optional<Json>();
  return std::optional<Json>(*value);
}

}  // namespace quirn
