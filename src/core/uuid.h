// Random (version 4) UUIDs in their lower-case text form.
#pragma once

#include <string>

namespace quirn {
std::string new_uuid_v4();
}
