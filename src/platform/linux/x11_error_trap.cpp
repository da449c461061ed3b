#include "platform/linux/x11_error_trap.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "core/log.h"
#include "core/thread_annotations.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::platform::x11";

// Set while this thread passes an error on: a previous handler that passes
// errors back to ours must not loop.
thread_local bool PASSING_ON = false;

}  // namespace

// Xlib calls the error handler on the thread that reads the reply, with the
// display unlocked; the handler only takes TRAPS_MUTEX. XSync and other Xlib
// calls are never made while TRAPS_MUTEX is held.
struct X11ErrorTrap::Traps {
  std::unordered_map<Display*, X11ErrorTrap*> innermost;
  int live = 0;
  XErrorHandler previous_handler = nullptr;
};
Mutex X11ErrorTrap::TRAPS_MUTEX;
X11ErrorTrap::Traps X11ErrorTrap::TRAPS;

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
  XSync(display_, False);
  MutexLock lock(TRAPS_MUTEX);
  if (TRAPS.live++ == 0) TRAPS.previous_handler = XSetErrorHandler(&X11ErrorTrap::handle_error);
  X11ErrorTrap*& innermost = TRAPS.innermost[display_];
  outer_ = innermost;
  innermost = this;
}

X11ErrorTrap::~X11ErrorTrap() {
  XSync(display_, False);
  MutexLock lock(TRAPS_MUTEX);
  if (outer_)
    TRAPS.innermost[display_] = outer_;
  else
    TRAPS.innermost.erase(display_);
  if (--TRAPS.live == 0) {
    XErrorHandler replaced = XSetErrorHandler(TRAPS.previous_handler);
    // Someone installed a handler of their own since: it stays.
    if (replaced != &X11ErrorTrap::handle_error) XSetErrorHandler(replaced);
    TRAPS.previous_handler = nullptr;
  }
}

int X11ErrorTrap::sync() {
  XSync(display_, False);
  MutexLock lock(TRAPS_MUTEX);
  return std::exchange(first_error_, 0);
}

int X11ErrorTrap::handle_error(Display* display, XErrorEvent* event) {
  XErrorHandler previous;
  {
    MutexLock lock(TRAPS_MUTEX);
    if (auto it = TRAPS.innermost.find(display); it != TRAPS.innermost.end()) {
      if (!it->second->first_error_) it->second->first_error_ = event->error_code;
      return 0;
    }
    previous = TRAPS.previous_handler;
  }
  if (previous && !PASSING_ON) {
    PASSING_ON = true;
    int result = previous(display, event);  // Xlib's default handler ends the process here
    PASSING_ON = false;
    return result;
  }
  QLOG_WARN(TARGET, "X error {} outside a trap", error_text(display, event->error_code));
  return 0;
}

std::string X11ErrorTrap::error_text(Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

}  // namespace quirn
