#include "platform/linux/x11_window_system.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status, True) that other headers may use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "platform/linux/x11_error_trap.h"

namespace quirn {
namespace {

// A display connection whose X errors (a window that closes while it is
// read) are caught for its whole life.
class Connection {
 public:
  static std::expected<std::unique_ptr<Connection>, std::string> open(const std::string& name) {
    // Connections are opened and used on several threads.
    static std::once_flag threads_once;
    std::call_once(threads_once, [] { XInitThreads(); });
    const char* wanted = name.empty() ? std::getenv("DISPLAY") : name.c_str();
    if (!wanted || !*wanted) return std::unexpected(std::string("no X display: DISPLAY is not set"));
    Display* display = XOpenDisplay(wanted);
    if (!display) return std::unexpected(fmt::format("cannot open X display {:?}", wanted));
    return std::unique_ptr<Connection>(new Connection(display));
  }
  ~Connection() {
    trap_.reset();
    XCloseDisplay(display_);
  }

  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }
  // Waits for the answers to the requests sent so far; the first X error
  // since the previous call (0: none).
  int sync_errors() { return trap_->sync(); }

 private:
  explicit Connection(Display* display) : display_(display), trap_(std::in_place, display) {}
  Display* display_;
  std::optional<X11ErrorTrap> trap_;
};

struct XFreeDeleter {
  void operator()(unsigned char* p) const {
    if (p) XFree(p);
  }
};

struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  std::unique_ptr<unsigned char, XFreeDeleter> data;

  // The first item of a 32-bit property (Xlib hands those out as longs).
  std::optional<unsigned long> first_long() const {
    if (!data || format != 32 || count == 0) return std::nullopt;
    return reinterpret_cast<const unsigned long*>(data.get())[0];
  }
  std::string text() const {
    if (!data || format != 8) return {};
    return std::string(reinterpret_cast<const char*>(data.get()), count);
  }
};

Property read_property(const Connection& c, Window window, Atom name, Atom type, long max_items = 4096) {
  Property p;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(c.get(), window, name, 0, max_items, False, type, &p.type, &p.format, &p.count, &after,
                         &data) == Success)
    p.data.reset(data);
  return p;
}

std::optional<Window> active_window_id(const Connection& c) {
  auto id = read_property(c, c.root(), c.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW).first_long();
  if (!id || *id == 0) return std::nullopt;
  return static_cast<Window>(*id);
}

bool is_desktop_window(const Connection& c, Window window) {
  auto type = read_property(c, window, c.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
  if (!type.data || type.format != 32) return false;
  Atom desktop = c.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  auto* atoms = reinterpret_cast<const unsigned long*>(type.data.get());
  for (unsigned long i = 0; i < type.count; ++i)
    if (atoms[i] == desktop) return true;
  return false;
}

std::string window_title(const Connection& c, Window window) {
  auto net_name = read_property(c, window, c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING"));
  if (net_name.data) return net_name.text();
  // Older clients set only WM_NAME, in Latin-1 or compound text.
  XTextProperty prop{};
  if (!XGetWMName(c.get(), window, &prop) || !prop.value) return {};
  std::string title;
  char** list = nullptr;
  int n = 0;
  if (Xutf8TextPropertyToTextList(c.get(), &prop, &list, &n) >= Success && list) {
    if (n > 0 && list[0]) title = list[0];
    XFreeStringList(list);
  }
  XFree(prop.value);
  return title;
}

std::string process_name(uint64_t pid) {
  if (pid == 0) return {};
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

XlibWindowSystem::XlibWindowSystem(std::string display_name, std::chrono::milliseconds activation_wait)
    : display_name_(std::move(display_name)), activation_wait_(activation_wait) {}

std::expected<std::optional<ActiveWindow>, std::string> XlibWindowSystem::active_window() {
  auto connection = Connection::open(display_name_);
  if (!connection) return std::unexpected(connection.error());
  Connection& c = **connection;

  auto id = active_window_id(c);
  if (!id || is_desktop_window(c, *id)) return std::nullopt;

  ActiveWindow window;
  window.id = *id;
  if (auto pid = read_property(c, *id, c.atom("_NET_WM_PID"), XA_CARDINAL).first_long()) window.process_id = *pid;
  XClassHint hint{};
  if (XGetClassHint(c.get(), *id, &hint)) {
    if (hint.res_name) window.wm_instance = hint.res_name;
    if (hint.res_class) window.wm_class = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  window.title = window_title(c, *id);
  // The window closed while it was being read: nothing has the focus now.
  if (c.sync_errors() != 0) return std::nullopt;
  window.app_name = !window.wm_class.empty() ? window.wm_class : process_name(window.process_id);
  return window;
}

std::expected<void, std::string> XlibWindowSystem::activate_window(uint64_t id) {
  auto connection = Connection::open(display_name_);
  if (!connection) return std::unexpected(connection.error());
  Connection& c = **connection;
  Window window = static_cast<Window>(id);

  XWindowAttributes attributes;
  if (!XGetWindowAttributes(c.get(), window, &attributes) || c.sync_errors() != 0)
    return std::unexpected(fmt::format("window 0x{:x} no longer exists", id));

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = c.atom("_NET_ACTIVE_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source: a pager, which window managers obey without focus-stealing checks
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(c.get(), c.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  if (int code = c.sync_errors())
    return std::unexpected(fmt::format("X error {} while activating window 0x{:x}", code, id));

  // The keystroke that follows must reach this window, so give the window
  // manager a moment to move the focus; a refusal is not an error.
  auto deadline = std::chrono::steady_clock::now() + activation_wait_;
  while (active_window_id(c) != window && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return {};
}

std::expected<void, std::string> XlibWindowSystem::send_paste(PasteKeys keys) {
  auto connection = Connection::open(display_name_);
  if (!connection) return std::unexpected(connection.error());
  Connection& c = **connection;

  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(c.get(), &event_base, &error_base, &major, &minor))
    return std::unexpected(std::string("the X server has no XTEST extension"));
  // The modifiers in the order they are pressed, then the key.
  std::vector<KeySym> modifiers;
  KeySym key = XK_v;
  switch (keys) {
    case PasteKeys::CtrlV: modifiers = {XK_Control_L}; break;
    case PasteKeys::CtrlShiftV: modifiers = {XK_Control_L, XK_Shift_L}; break;
    case PasteKeys::ShiftInsert:
      modifiers = {XK_Shift_L};
      key = XK_Insert;
      break;
  }
  std::vector<KeyCode> codes;
  for (KeySym sym : modifiers) codes.push_back(XKeysymToKeycode(c.get(), sym));
  codes.push_back(XKeysymToKeycode(c.get(), key));
  if (std::find(codes.begin(), codes.end(), KeyCode(0)) != codes.end())
    return std::unexpected(fmt::format("the keyboard map has no keys for {}", paste_keys_name(keys)));

  for (KeyCode code : codes) XTestFakeKeyEvent(c.get(), code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(c.get(), *it, False, CurrentTime);
  if (int code = c.sync_errors())
    return std::unexpected(fmt::format("X error {} while sending {}", code, paste_keys_name(keys)));
  return {};
}

}  // namespace quirn
