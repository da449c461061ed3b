#include "platform/screen_area.h"

#include <algorithm>
#include <cmath>

namespace quirn {
namespace {

// `value` rounded into [low, high] (high below low counts as low).
int clamped(double value, int low, int high) {
  return static_cast<int>(std::lround(std::clamp(value, static_cast<double>(low), std::max<double>(low, high))));
}

}  // namespace

std::expected<std::pair<int, int>, std::string> size_on_screen(double width, double height, const ScreenArea& screen) {
  if (!std::isfinite(width) || !std::isfinite(height) || width < 0.5 || height < 0.5)
    return std::unexpected("Invalid window size");
  return std::pair{clamped(width, 1, screen.width), clamped(height, 1, screen.height)};
}

std::expected<std::pair<int, int>, std::string> position_on_screen(double x, double y, const ScreenArea& screen) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::unexpected("Invalid window position");
  return std::pair{clamped(x, screen.x, screen.x + screen.width - 1),
                   clamped(y, screen.y, screen.y + screen.height - 1)};
}

}  // namespace quirn
