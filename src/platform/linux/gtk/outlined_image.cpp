/*
 * Composites each pixel over white that is as opaque as its strongest neighbour in the 3x3 block,
 * and returns a copy unchanged when the buffer size does not match the dimensions.
 */
#include "platform/linux/gtk/outlined_image.h"

#include <algorithm>
#include <cmath>

namespace quirn {

TrayImage outlined_image(const TrayImage& image) {
  TrayImage out = image;
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  if (image.rgba.size() != size_t(width) * height * 4) return out;
  // Reads the source, not `out`, so finished outline pixels do not spread the outline further;
  // outside the image counts as transparent.
  auto alpha = [&](int x, int y) -> uint8_t {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return image.rgba[(size_t(y) * width + x) * 4 + 3];
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t own = alpha(x, y);
      uint8_t around = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) around = std::max(around, alpha(x + dx, y + dy));
      if (around <= own) continue;
      // The pixel over white of the neighbour's opacity.
      double a = own / 255.0;
      double halo = around / 255.0;
      // Above zero here, since around > own. Black with own 128 beside 255 gives result 1 and
      // colour 127.
      double result = a + halo * (1 - a);
      uint8_t* px = &out.rgba[(size_t(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c)
        px[c] = static_cast<uint8_t>(std::lround((px[c] * a + 255 * halo * (1 - a)) / result));
      px[3] = static_cast<uint8_t>(std::lround(result * 255));
    }
  }
  return out;
}

}  // namespace quirn
