#include "app/app_icons.h"

namespace quirn {

std::span<const uint8_t> embedded_icon(std::string_view name) {
  for (const auto& file : embedded_icon_files())
    if (file.name == name) return file.bytes;
  return {};
}

}  // namespace quirn
