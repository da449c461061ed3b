// PNG bytes to a TrayImage (straight RGBA rows) through gdk-pixbuf; anything
// that is not a PNG image is an error.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/tray_icon.h"

namespace quirn {

std::expected<TrayImage, std::string> decode_png(std::span<const uint8_t> bytes);

}  // namespace quirn
