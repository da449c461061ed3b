// KeyGrabProbe on X11: on a connection of its own, a passive grab of an
// unusual combination (Ctrl+Shift+Alt+Super with the highest key code) on the
// root window, released at once.
#pragma once

#include <string>

#include "platform/key_grab_probe.h"

namespace quirn {

class X11KeyGrabProbe : public KeyGrabProbe {
 public:
  // `display_name`: the X display; empty means $DISPLAY.
  explicit X11KeyGrabProbe(std::string display_name = {}) : display_name_(std::move(display_name)) {}
  // False when the display cannot be opened or the server refuses the grab.
  bool can_grab_keys() override;

 private:
  std::string display_name_;
};

}  // namespace quirn
