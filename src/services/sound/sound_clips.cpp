#include "services/sound/sound_clips.h"

namespace quirn {

std::span<const uint8_t> embedded_sound(std::string_view name) {
  for (const auto& file : embedded_sound_files())
    if (file.name == name) return file.bytes;
  return {};
}

}  // namespace quirn
