#include "core/json_float.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace quirn {

Json json_from_float(float value) {
  if (!std::isfinite(value)) return nullptr;
  // fmt prints the shortest representation that round-trips the float; read
  // as a double it is the number JSON then prints unchanged.
  auto text = fmt::format("{}", value);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace quirn
