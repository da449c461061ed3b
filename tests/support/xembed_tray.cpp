/*
 * Runs a small system tray on its own X connection. start() claims the tray selection, announces
 * the tray to the root window and hands the connection to a thread; run() then reparents each icon
 * that asks to dock into the strip. The list of docked windows is the state shared with callers,
 * so it is read and written under a mutex. icon_centre() opens a second connection instead of
 * using the thread's.
 */
#include "support/xembed_tray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <mutex>

#include "platform/linux/x11_error_trap.h"

namespace quirn::testing {

struct XembedTray::Impl {
  Display* d = nullptr;
  Window window = 0;
  Atom selection = 0, opcode = 0, xembed = 0, xembed_info = 0;
  // Set by the destructor and read by the docking thread, hence atomic.
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::vector<unsigned long> icons;  // guarded by mutex
};

std::unique_ptr<XembedTray> XembedTray::start(unsigned long background) {
  std::unique_ptr<XembedTray> tray(new XembedTray);
  tray->impl_ = std::make_unique<Impl>();
  Impl& t = *tray->impl_;
  t.d = XOpenDisplay(nullptr);
  if (!t.d) return nullptr;
  int screen = DefaultScreen(t.d);
  t.selection = XInternAtom(t.d, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
  if (XGetSelectionOwner(t.d, t.selection) != None) {
    XCloseDisplay(t.d);
    return nullptr;
  }
  t.opcode = XInternAtom(t.d, "_NET_SYSTEM_TRAY_OPCODE", False);
  t.xembed = XInternAtom(t.d, "_XEMBED", False);
  t.xembed_info = XInternAtom(t.d, "_XEMBED_INFO", False);
  XSetWindowAttributes attrs;
  // Keeps the window manager from framing or moving the strip, so it stays at X, Y.
  attrs.override_redirect = True;
  attrs.background_pixel = background;
  // 200 pixels hold eight icons of 24 (192); a ninth would start at 192 and be clipped.
  t.window = XCreateWindow(t.d, RootWindow(t.d, screen), X, Y, 200, ICON_SIZE, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  // 0 means horizontal. Xlib takes format 32 property data as longs, even where a long has 64
  // bits.
  long orientation = 0;
  XChangeProperty(t.d, t.window, XInternAtom(t.d, "_NET_SYSTEM_TRAY_ORIENTATION", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&orientation), 1);
  XMapRaised(t.d, t.window);
  XSetSelectionOwner(t.d, t.selection, t.window, CurrentTime);
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = RootWindow(t.d, screen);
  manager.xclient.message_type = XInternAtom(t.d, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(t.selection);
  manager.xclient.data.l[2] = static_cast<long>(t.window);
  // Clients that started before the tray wait for this message, so it follows the selection claim:
  // they look up the owner when it arrives.
  XSendEvent(t.d, RootWindow(t.d, screen), False, StructureNotifyMask, &manager);
  XFlush(t.d);
  // Started last, because from here on the connection belongs to the thread until the destructor
  // has joined it.
  tray->thread_ = std::thread([raw = tray.get()] { raw->run(); });
  return tray;
}

XembedTray::~XembedTray() {
  // An idle run() sees the flag within one 50 ms poll. The join must precede closing the display,
  // which the thread still uses.
  impl_->stopping = true;
  if (thread_.joinable()) thread_.join();
  XDestroyWindow(impl_->d, impl_->window);
  XCloseDisplay(impl_->d);
}

void XembedTray::run() {
  Impl& t = *impl_;
  pollfd fd{ConnectionNumber(t.d), POLLIN, 0};
  while (!t.stopping) {
    while (XPending(t.d)) {
      XEvent event;
      XNextEvent(t.d, &event);
      // Opcode 0 is a dock request, and data.l[2] carries the icon's window.
      if (event.type != ClientMessage || event.xclient.message_type != t.opcode || event.xclient.data.l[1] != 0)
        continue;
      Window icon = event.xclient.data.l[2];
      size_t index;
      {
        std::lock_guard lock(t.mutex);
        // The list only grows, so a slot is not reused and an icon that docks again gets the next
        // one.
        index = t.icons.size();
        t.icons.push_back(icon);
      }
      X11ErrorTrap trap(t.d);  // the icon may be gone already
      // Slots run left to right: index 2 lands at x = 48.
      XReparentWindow(t.d, icon, t.window, static_cast<int>(index) * ICON_SIZE, 0);
      XResizeWindow(t.d, icon, ICON_SIZE, ICON_SIZE);
      XEvent notify{};
      notify.xclient.type = ClientMessage;
      notify.xclient.window = icon;
      notify.xclient.message_type = t.xembed;
      notify.xclient.format = 32;
      notify.xclient.data.l[0] = CurrentTime;
      notify.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
      notify.xclient.data.l[3] = static_cast<long>(t.window);
      notify.xclient.data.l[4] = 0;
      XSendEvent(t.d, icon, False, NoEventMask, &notify);
      XMapWindow(t.d, icon);
      // X errors arrive asynchronously, so those of the requests above are collected while the
      // trap still stands.
      trap.sync();
    }
    ::poll(&fd, 1, 50);
  }
}

std::vector<unsigned long> XembedTray::icons() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->icons;
}

std::pair<int, int> XembedTray::icon_centre(size_t index) const {
  // The slot's nominal centre, used when no live icon is found: index 1 gives 1080 + 24 + 12 =
  // 1116, 12.
  std::pair<int, int> centre{X + static_cast<int>(index) * ICON_SIZE + ICON_SIZE / 2, Y + ICON_SIZE / 2};
  auto docked = icons();
  if (index >= docked.size()) return centre;
  // Where the icon really is: its client may have resized itself.
  // An icon that re-docked left a destroyed window behind: the newest live
  // one counts.
  Display* d = XOpenDisplay(nullptr);
  if (!d) return centre;
  {
    X11ErrorTrap trap(d);
    for (auto it = docked.rbegin(); it != docked.rend(); ++it) {
      XWindowAttributes attrs;
      Window child;
      int x = 0, y = 0;
      if (XGetWindowAttributes(d, *it, &attrs) && attrs.map_state == IsViewable &&
          XTranslateCoordinates(d, *it, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
        centre = {x + attrs.width / 2, y + attrs.height / 2};
        break;
      }
    }
    trap.sync();
  }
  XCloseDisplay(d);
  return centre;
}

bool XembedTray::wait_for_icons(size_t count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (icons().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A last look counts an icon that docked during the final sleep, and makes a zero timeout check
  // once.
  return icons().size() >= count;
}

}  // namespace quirn::testing
