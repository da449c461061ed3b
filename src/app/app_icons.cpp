/*
 * Finds an icon's bytes by name in the embedded icon table.
 */
#include "app/app_icons.h"

namespace quirn {

std::span<const uint8_t> embedded_icon(std::string_view name) {
  return find_embedded_file(embedded_icon_files(), name);
}

}  // namespace quirn
