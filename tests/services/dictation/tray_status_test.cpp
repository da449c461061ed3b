/*
 * Checks the pixels of the two tray images and how set_tray_icon switches a fake tray between
 * them. A switch sets the icon, the template flag and the tooltip in that order and returns the
 * first error, leaving earlier steps in place.
 */
#include "services/dictation/tray_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "platform/fake/fake_shell.h"

namespace quirn {
namespace {

using ::testing::ElementsAre;

// The distinct opaque colours of an image; every other pixel is transparent.
std::set<std::tuple<int, int, int>> colours(const TrayImage& image) {
  std::set<std::tuple<int, int, int>> seen;
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    if (image.rgba[i + 3] == 0) continue;
    // A pixel that is not fully transparent must be fully opaque, so a half-transparent edge fails
    // here.
    EXPECT_EQ(image.rgba[i + 3], 255);
    seen.emplace(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]);
  }
  return seen;
}

TEST(TrayStatus, TheTwoImagesShowOneGlyphInBlackAndInRed) {
  const TrayImage& idle = idle_tray_image();
  const TrayImage& recording = recording_tray_image();
  EXPECT_EQ(idle.width, 33u);
  EXPECT_EQ(idle.height, 33u);
  EXPECT_EQ(idle.rgba.size(), 33u * 33u * 4u);
  EXPECT_EQ(colours(idle), (std::set<std::tuple<int, int, int>>{{0, 0, 0}}));
  EXPECT_EQ(colours(recording), (std::set<std::tuple<int, int, int>>{{255, 59, 48}}));
  // Starting at 3 in steps of 4 compares only the alpha bytes, since the colours are meant to
  // differ.
  for (size_t i = 3; i < idle.rgba.size(); i += 4) ASSERT_EQ(idle.rgba[i], recording.rgba[i]);  // same glyph
}

TEST(TrayStatus, SwitchesImageTemplateFlagAndTooltip) {
  FakeShell shell;
  auto tray = shell.tray();
  ASSERT_TRUE(set_tray_icon(shell, true));
  EXPECT_EQ(tray->image(), recording_tray_image());
  // On macOS a template image is drawn from its alpha alone, so the flag must be off for the red
  // to show.
  EXPECT_EQ(tray->is_template(), false);
  EXPECT_EQ(tray->tooltip(), "Quirn_ I - Recording...");
  ASSERT_TRUE(set_tray_icon(shell, false));
  EXPECT_EQ(tray->image(), idle_tray_image());
  EXPECT_EQ(tray->is_template(), true);
  EXPECT_EQ(tray->tooltip(), "Quirn_ I");
}

TEST(TrayStatus, TheFirstFailingOperationEndsTheSwitch) {
  FakeShell shell;
  auto tray = shell.tray();
  tray->fail(FakeTrayIcon::Op::SetTemplate, "no template support");
  EXPECT_EQ(set_tray_icon(shell, true).error(), "no template support");
  // The failing call is itself recorded, and set_tooltip is never reached.
  EXPECT_THAT(tray->calls(), ElementsAre("set_icon", "set_template(false)"));
  EXPECT_EQ(tray->image(), recording_tray_image());  // done before the failure: it stays

  shell.set_tray("main-tray", nullptr);
  EXPECT_EQ(set_tray_icon(shell, false).error(), "Tray not found");
}

}  // namespace
}  // namespace quirn
