/*
 * Finds embedded bytes by a linear search in which the first exact name match wins.
 */
#include "services/sound/sound_clips.h"

namespace quirn {

std::span<const uint8_t> find_embedded_file(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const auto& file : files)
    if (file.name == name) return file.bytes;
  return {};
}

std::span<const uint8_t> embedded_sound(std::string_view name) {
  return find_embedded_file(embedded_sound_files(), name);
}

}  // namespace quirn
