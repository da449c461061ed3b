// MP3 decoding from memory with mpg123.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/audio_output.h"

namespace quirn {

// Decodes a whole MP3 file to 32-bit float samples at the file's own rate and
// channel count. Fails with mpg123's message, or when no audio is found.
std::expected<AudioClip, std::string> decode_mp3_with_mpg123(std::span<const uint8_t> bytes);

}  // namespace quirn
