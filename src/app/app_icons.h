// The application icons embedded from icons/ (the PNG files), by file name.
#pragma once

#include <span>
#include <string_view>

#include "services/sound/sound_clips.h"

namespace quirn {

std::span<const EmbeddedFile> embedded_icon_files();
// The bytes of `name` ("32x32.png"); empty when there is none.
std::span<const uint8_t> embedded_icon(std::string_view name);

}  // namespace quirn
