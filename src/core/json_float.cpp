#include "core/json_float.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace quirn {

Json json_from_float(float value) {
  if (!std::isfinite(value)) return nullptr;
  // fmt prints the shortest representation that round-trips the float; read
  // as a double it is the number JSON then prints unchanged. from_chars, unlike
  // strtod, ignores the locale (GTK sets LC_NUMERIC).
  auto text = fmt::format("{}", value);
  double shown = value;
  std::from_chars(text.data(), text.data() + text.size(), shown);
  return shown;
}

}  // namespace quirn
