#include "services/dictation/tray_status.h"

#include <algorithm>
#include <cmath>

#include "core/try.h"
#include "platform/shell.h"

namespace quirn {
namespace {

constexpr uint32_t SIZE = 33;

// A microphone: a capsule, the U-shaped holder around its lower half, a stem
// and a foot.
bool in_glyph(double x, double y) {
  double cx = 16.5;
  double seg_y = std::clamp(y, 7.0, 14.0);
  if (std::hypot(x - cx, y - seg_y) <= 5.0) return true;
  double r = std::hypot(x - cx, y - 14.0);
  if (y >= 14.0 && r >= 8.0 && r <= 10.0) return true;
  if (std::abs(x - cx) <= 1.0 && y >= 23.0 && y <= 28.0) return true;
  return std::abs(x - cx) <= 6.0 && y >= 27.0 && y <= 29.0;
}

TrayImage glyph_image(uint8_t r, uint8_t g, uint8_t b) {
  TrayImage image{SIZE, SIZE, std::vector<uint8_t>(SIZE * SIZE * 4, 0)};
  for (uint32_t row = 0; row < SIZE; ++row) {
    for (uint32_t col = 0; col < SIZE; ++col) {
      if (!in_glyph(col + 0.5, row + 0.5)) continue;
      uint8_t* px = &image.rgba[(row * SIZE + col) * 4];
      px[0] = r;
      px[1] = g;
      px[2] = b;
      px[3] = 255;
    }
  }
  return image;
}

}  // namespace

const TrayImage& idle_tray_image() {
  static const TrayImage image = glyph_image(0, 0, 0);
  return image;
}

const TrayImage& recording_tray_image() {
  static const TrayImage image = glyph_image(255, 59, 48);
  return image;
}

std::expected<void, std::string> set_tray_icon(Shell& shell, bool recording) {
  auto tray = shell.tray_by_id(MAIN_TRAY_ID);
  if (!tray) return std::unexpected("Tray not found");
  QUIRN_CHECK(tray->set_icon(recording ? recording_tray_image() : idle_tray_image()));
  QUIRN_CHECK(tray->set_icon_as_template(!recording));
  QUIRN_CHECK(tray->set_tooltip(recording ? "Quirn_ I - Recording..." : "Quirn_ I"));
  return {};
}

}  // namespace quirn
