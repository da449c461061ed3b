#include "platform/linux/gtk/outlined_image.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

// A 5x5 image, transparent but for one opaque black pixel in the middle.
TrayImage dot() {
  TrayImage image{5, 5, std::vector<uint8_t>(5 * 5 * 4, 0)};
  image.rgba[(2 * 5 + 2) * 4 + 3] = 255;
  return image;
}

uint32_t pixel(const TrayImage& image, int x, int y) {
  const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(OutlinedImage, ADarkGlyphGetsAWhiteRingAndKeepsItsOwnPixels) {
  auto out = outlined_image(dot());
  EXPECT_EQ(pixel(out, 2, 2), 0x000000ffu);  // the glyph
  for (auto [x, y] : {std::pair{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}})
    EXPECT_EQ(pixel(out, x, y), 0xffffffffu) << x << "," << y;
  for (auto [x, y] : {std::pair{0, 0}, {4, 4}, {0, 2}, {2, 4}}) EXPECT_EQ(pixel(out, x, y), 0u) << x << "," << y;

  // A half-transparent edge pixel is laid over white, not replaced by it.
  auto soft = dot();
  soft.rgba[(2 * 5 + 1) * 4 + 3] = 128;
  auto blended = outlined_image(soft);
  EXPECT_EQ(pixel(blended, 1, 2), 0x7f7f7fffu);
  // A wrong-sized buffer comes back as it is.
  TrayImage broken{5, 5, std::vector<uint8_t>(7, 0)};
  EXPECT_EQ(outlined_image(broken), broken);
}

}  // namespace
}  // namespace quirn
