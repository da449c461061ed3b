// A template tray image (a dark glyph on transparency) made to read on dark
// and light panels alike: a one-pixel light outline is laid under the glyph's
// edge, and the glyph itself is left as it is.
#pragma once

#include "platform/tray_icon.h"

namespace quirn {

// `image` with a white outline around its opaque parts: each pixel next to a
// more opaque one gets white underneath, as opaque as that neighbour.
TrayImage outlined_image(const TrayImage& image);

}  // namespace quirn
