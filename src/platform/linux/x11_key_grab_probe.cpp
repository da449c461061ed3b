#include "platform/linux/x11_key_grab_probe.h"

#include <X11/Xlib.h>

#include "platform/linux/x11_error_trap.h"

namespace quirn {

bool X11KeyGrabProbe::can_grab_keys() {
  Display* display = ::XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
  if (!display) return false;
  int min_code = 0, max_code = 0;
  ::XDisplayKeycodes(display, &min_code, &max_code);
  const unsigned modifiers = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;
  bool granted = false;
  {
    X11ErrorTrap trap(display);
    Window root = DefaultRootWindow(display);
    ::XGrabKey(display, max_code, modifiers, root, False, GrabModeAsync, GrabModeAsync);
    granted = trap.sync() == 0;
    if (granted) ::XUngrabKey(display, max_code, modifiers, root);
    trap.sync();
  }
  ::XCloseDisplay(display);
  return granted;
}

}  // namespace quirn
