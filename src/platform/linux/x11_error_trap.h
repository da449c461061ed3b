// Catches the X errors of one display connection instead of letting Xlib's
// default handler end the process.
//
//   X11ErrorTrap trap(display);
//   XGrabKey(display, ...);
//   if (int code = trap.sync()) ...  // BadAccess, ...
//
// Xlib has one error handler for the whole process. While any trap lives,
// this class's handler is installed; it gives each error to the innermost
// live trap on the error's display, and passes the errors of every other
// display to the handler that was installed before. When the last trap ends,
// that handler is put back. Traps on different displays may live at the same
// time on different threads; a trap is used by the thread that owns its
// display. Every X11 component of the process uses this class rather than
// XSetErrorHandler.
#pragma once

#include "core/thread_annotations.h"

#include <X11/Xlib.h>

#include <string>

namespace quirn {

class X11ErrorTrap {
 public:
  // Waits for the answers to the requests sent so far (their errors are not
  // this trap's), then starts catching the errors of `display`.
  explicit X11ErrorTrap(Display* display);
  // Waits for the answers to the requests sent so far, then stops catching.
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits until the server has answered every request sent so far and
  // returns the code of the first error caught since the trap was set or
  // since the previous sync() (0: none).
  int sync();

  // Xlib's text for an error code ("BadAccess (attempt to access private resource denied)").
  static std::string error_text(Display* display, int code);

 private:
  static int handle_error(Display* display, XErrorEvent* event);

  // The process's live traps (defined in the source); TRAPS_MUTEX guards
  // them and every trap's first error.
  struct Traps;
  static Mutex TRAPS_MUTEX;
  static Traps TRAPS GUARDED_BY(TRAPS_MUTEX);

  Display* const display_;
  X11ErrorTrap* outer_ = nullptr;  // the trap this one shadows on the same display
  int first_error_ GUARDED_BY(TRAPS_MUTEX) = 0;
};

}  // namespace quirn
