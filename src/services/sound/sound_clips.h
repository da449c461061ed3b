// The cue clips embedded in the program: the MP3 files of assets/sounds/,
// turned into byte arrays at build time (cmake/platform.cmake).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quirn {

struct EmbeddedFile {
  std::string_view name;  // the file name, "soft-pop.mp3"
  std::span<const uint8_t> bytes;
};

// The bytes of the file `name` in `files`; empty when there is none.
std::span<const uint8_t> find_embedded_file(std::span<const EmbeddedFile> files, std::string_view name);

// Every embedded clip, sorted by name.
std::span<const EmbeddedFile> embedded_sound_files();

// The bytes of the clip `name`; empty when there is none.
std::span<const uint8_t> embedded_sound(std::string_view name);

}  // namespace quirn
