// A minimal system tray (the freedesktop XEmbed tray protocol) for desktop
// tests: it owns _NET_SYSTEM_TRAY_S0 on $DISPLAY, docks the icons that ask
// for it in a strip of its own window at the top right of the screen, and
// runs until it is destroyed.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace quirn::testing {

class XembedTray {
 public:
  // Nothing when the display cannot be opened or another tray runs.
  // `background` is the strip's colour (0xRRGGBB), a dark panel by default.
  static std::unique_ptr<XembedTray> start(unsigned long background = DARK);
  ~XembedTray();

  // The docked icons' windows, in docking order.
  std::vector<unsigned long> icons() const;
  // Root coordinates of the centre of the i-th docked icon.
  std::pair<int, int> icon_centre(size_t index) const;
  // Waits until `count` icons are docked.
  bool wait_for_icons(size_t count, std::chrono::milliseconds timeout) const;

  static constexpr unsigned long DARK = 0x303040;
  static constexpr unsigned long LIGHT = 0xe8e8e8;
  static constexpr int ICON_SIZE = 24;
  static constexpr int X = 1280 - 200;
  static constexpr int Y = 0;

 private:
  XembedTray() = default;
  void run();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace quirn::testing
