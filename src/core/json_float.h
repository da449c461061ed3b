// 32-bit floats in JSON: written as the shortest decimal that reads back as
// the same float (0.6f gives 0.6, not 0.6000000238418579).
#pragma once

#include "core/json.h"

namespace quirn {

// The float as a JSON number; NaN and infinities become null.
Json json_from_float(float value);

}  // namespace quirn
