// Catches the X errors of a few requests instead of letting Xlib's default
// handler end the process.
//
//   X11ErrorTrap trap(display);
//   XGrabKey(display, ...);
//   if (int code = trap.sync()) ...  // BadAccess, ...
//
// Xlib's error handler is process-wide: while a trap lives it is installed in
// place of the previous handler, which still receives the errors of other
// displays. Traps are serialised process-wide, so every X11 component of the
// process should use this class rather than XSetErrorHandler.
#pragma once

#include <X11/Xlib.h>

#include <mutex>
#include <string>

namespace quirn {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits until the server has answered every request sent so far and
  // returns the code of the first error caught since the trap was set (0:
  // none).
  int sync();

  // Xlib's text for an error code ("BadAccess (attempt to access private resource denied)").
  static std::string error_text(Display* display, int code);

 private:
  static int handle_error(Display* display, XErrorEvent* event);

  std::unique_lock<std::mutex> lock_;
  Display* display_;
  XErrorHandler previous_;
  int first_error_ = 0;
};

}  // namespace quirn
