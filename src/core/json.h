// JSON values for records and command replies; key order is part of the
// contract, so records use the ordered form. An empty std::optional is null.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace quirn {
using Json = nlohmann::ordered_json;
}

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
