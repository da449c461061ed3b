/*
 * Checks how a requested window size or position is fitted to a screen rectangle. Both functions
 * take doubles, round them to whole pixels, clamp them to the rectangle, and give an error string
 * when a value is not finite. The tests are tables of inputs whose expected pair or error is
 * compared as one std::expected value.
 */
#include "platform/screen_area.h"

#include <gtest/gtest.h>

#include <limits>

namespace quirn {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Two monitors side by side: 1920x1080 and 1280x1024 to its right.
constexpr ScreenArea SCREEN{0, 0, 3200, 1080};

// Rounding comes before the check for a positive size: 0.5 becomes 1 and passes, 0.4 becomes 0 and
// is refused. Too large is no error, and width and height are limited separately, so 1e300 by 20
// gives 3200 by 20. The limit has to apply while the value is still a double, since an int cannot
// hold 1e300.
TEST(ScreenArea, SizesArePositiveFiniteAndAtMostTheScreen) {
  struct Case {
    double width, height;
    std::expected<std::pair<int, int>, std::string> size;
  } cases[] = {
      {400, 300, std::pair{400, 300}},
      {399.6, 0.5, std::pair{400, 1}},
      {1e9, 1e9, std::pair{3200, 1080}},
      {1e300, 20, std::pair{3200, 20}},
      {0, 300, std::unexpected("Invalid window size")},
      {0.4, 300, std::unexpected("Invalid window size")},
      {-1e300, 300, std::unexpected("Invalid window size")},
      {INF, 300, std::unexpected("Invalid window size")},
      {300, -INF, std::unexpected("Invalid window size")},
      {NOT_A_NUMBER, 300, std::unexpected("Invalid window size")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(size_on_screen(c.width, c.height, SCREEN), c.size) << c.width << "x" << c.height;
}

// The largest position is origin plus size minus one, so that it still names a pixel on the
// screen: 0 + 3200 - 1 = 3199, and for OFFSET 100 + 1080 - 1 = 1179. The smallest is the origin
// itself, which may be negative or above zero: y = 50 moves down to 100, while x = -200 is already
// inside and stays.
TEST(ScreenArea, PositionsAreFiniteAndOnTheScreen) {
  constexpr ScreenArea OFFSET{-1280, 100, 3200, 1080};  // a monitor left of the primary one
  struct Case {
    double x, y;
    ScreenArea screen;
    std::expected<std::pair<int, int>, std::string> position;
  } cases[] = {
      {10.4, 20.6, SCREEN, std::pair{10, 21}},
      {2500, 900, SCREEN, std::pair{2500, 900}},
      {1e300, -1e300, SCREEN, std::pair{3199, 0}},
      {-1e9, 1e9, OFFSET, std::pair{-1280, 1179}},
      {-200, 50, OFFSET, std::pair{-200, 100}},
      {INF, 0, SCREEN, std::unexpected("Invalid window position")},
      {0, NOT_A_NUMBER, SCREEN, std::unexpected("Invalid window position")},
  };
  for (const auto& c : cases) EXPECT_EQ(position_on_screen(c.x, c.y, c.screen), c.position) << c.x << "," << c.y;
}

}  // namespace
}  // namespace quirn
