// Where a page may put and how large it may make a window: within the screen
// (the area all monitors cover together), in logical pixels.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quirn {

struct ScreenArea {
  int x = 0, y = 0;
  int width = 0, height = 0;
};

// A window size asked for, rounded and made at most the screen's size. Sizes
// that are not finite or round to less than a pixel: "Invalid window size".
std::expected<std::pair<int, int>, std::string> size_on_screen(double width, double height, const ScreenArea& screen);

// A top-left corner asked for, rounded and moved onto the screen. Positions
// that are not finite: "Invalid window position".
std::expected<std::pair<int, int>, std::string> position_on_screen(double x, double y, const ScreenArea& screen);

}  // namespace quirn
