#include "platform/linux/x11_error_trap.h"

#include <atomic>

#include "core/log.h"

namespace quirn {
namespace {

std::mutex TRAP_MUTEX;  // one trap at a time
// The trap in place; set and cleared under TRAP_MUTEX, read by the handler on
// whichever thread Xlib reports an error.
std::atomic<X11ErrorTrap*> ACTIVE_TRAP{nullptr};

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : lock_(TRAP_MUTEX), display_(display) {
  XSync(display_, False);  // errors of earlier requests are not this trap's
  previous_ = XSetErrorHandler(&X11ErrorTrap::handle_error);
  ACTIVE_TRAP.store(this);
}

X11ErrorTrap::~X11ErrorTrap() {
  XSync(display_, False);
  ACTIVE_TRAP.store(nullptr);
  XSetErrorHandler(previous_);
}

int X11ErrorTrap::sync() {
  XSync(display_, False);
  return first_error_;
}

int X11ErrorTrap::handle_error(Display* display, XErrorEvent* event) {
  X11ErrorTrap* trap = ACTIVE_TRAP.load();
  if (trap && display == trap->display_) {
    if (!trap->first_error_) trap->first_error_ = event->error_code;
    return 0;
  }
  if (trap && trap->previous_) return trap->previous_(display, event);
  QLOG_WARN("quirn_lib::platform::x11", "X error {} outside a trap", error_text(display, event->error_code));
  return 0;
}

std::string X11ErrorTrap::error_text(Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

}  // namespace quirn
