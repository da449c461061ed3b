#include "support/x11_session.h"
#include "support/patience.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern char** environ;

namespace quirn::testing {
namespace {

using Clock = std::chrono::steady_clock;

pid_t OPENBOX_PID = -1;

void stop_openbox() {
  if (OPENBOX_PID <= 0) return;
  ::kill(OPENBOX_PID, SIGTERM);
  ::waitpid(OPENBOX_PID, nullptr, 0);
  OPENBOX_PID = -1;
}

// The window ids a root window property holds (up to `max`).
std::vector<unsigned long> root_window_ids(Display* d, const char* name, long max) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> ids;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, max, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);
    ids.assign(items, items + count);
  }
  if (data) XFree(data);
  return ids;
}

// A window id held by a root window property; 0 when it is not set.
uint64_t root_window_property(Display* d, const char* name) {
  auto ids = root_window_ids(d, name, 1);
  return ids.empty() ? 0 : ids.front();
}

uint64_t read_active(Display* d) { return root_window_property(d, "_NET_ACTIVE_WINDOW"); }

// Whether the window manager lists `window` among the windows it manages
// (_NET_CLIENT_LIST): it has handled the window's map request, and has not
// yet handled its destruction.
bool is_managed(Display* d, Window window) {
  auto managed = root_window_ids(d, "_NET_CLIENT_LIST", 4096);
  return std::ranges::find(managed, window) != managed.end();
}

// Polls `condition` every 10 ms until it holds or the time is up.
template <typename Condition>
bool wait_until(std::chrono::milliseconds timeout, Condition condition) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Openbox (3.6) can leave events it has already read from the server, a map
// request say, unhandled until more arrive for it. A property change on the
// root window is such an event, and a harmless one.
void wake_window_manager(Display* d) {
  long value = 1;
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_QUIRN_TEST_WAKE", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
  XFlush(d);
}

// wait_until for a change the window manager makes, waking it every 100 ms.
template <typename Condition>
bool wait_for_window_manager(Display* d, std::chrono::milliseconds timeout, Condition condition) {
  int polls = 0;
  return wait_until(timeout, [&] {
    if (condition()) return true;
    if (++polls % 10 == 0) wake_window_manager(d);
    return false;
  });
}

// How long the window manager gets to take on or let go of a window.
constexpr std::chrono::seconds MANAGE_TIMEOUT = PATIENCE;

// A window manager names its check window on the root; a manager that has
// gone may leave the name behind, so the window must also still exist.
bool has_window_manager(Display* d) {
  uint64_t check_window = root_window_property(d, "_NET_SUPPORTING_WM_CHECK");
  if (check_window == 0) return false;
  Window root, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  bool alive = false;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) alive = alive || children[i] == check_window;
    if (children) XFree(children);
  }
  return alive;
}

std::optional<std::string> start_openbox(Display* d) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char arg0[] = "openbox";
  char arg1[] = "--sm-disable";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid;
  int err = posix_spawnp(&pid, "openbox", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return "cannot start openbox: " + std::string(strerror(err));
  OPENBOX_PID = pid;
  std::atexit(stop_openbox);
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (has_window_manager(d)) return std::nullopt;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      OPENBOX_PID = -1;
      return std::string("openbox exited at start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::string("openbox did not take over the display within 10 s");
}

}  // namespace

std::optional<std::string> ensure_window_manager() {
  static std::mutex mutex;
  static std::optional<std::optional<std::string>> result;
  std::lock_guard lock(mutex);
  if (result) return *result;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    result = std::optional<std::string>("DISPLAY is not set: desktop tests run under scripts/test (Xvfb)");
    return *result;
  }
  Display* d = XOpenDisplay(display);
  if (!d) {
    result = std::optional<std::string>("cannot open X display " + std::string(display));
    return *result;
  }
  std::optional<std::string> problem;
  if (!has_window_manager(d)) problem = start_openbox(d);
  XCloseDisplay(d);
  // The check window appears before the manager starts focusing new windows.
  if (!problem) {
    auto probe = TestWindow::create("quirn-probe", "QuirnProbe", "probe");
    if (!probe || !probe->focus(std::chrono::seconds(10))) problem = "the window manager does not focus new windows";
  }
  result = problem;
  return problem;
}

struct TestWindow::Impl {
  Display* display = nullptr;
  Window window = 0;
  bool destroyed = false;

  // Handles events until `done` says so or the time is up.
  template <typename Done>
  bool pump(std::chrono::milliseconds timeout, Done done) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (done(event)) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd pfd{ConnectionNumber(display), POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, 50)));
    }
  }
};

TestWindow::TestWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestWindow::~TestWindow() {
  destroy();
  XCloseDisplay(impl_->display);
}

std::unique_ptr<TestWindow> TestWindow::create(const std::string& instance, const std::string& wm_class,
                                               const std::string& title) {
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(nullptr);
  if (!impl->display) return nullptr;
  Display* d = impl->display;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 300, 200, 0, 0, 0xffffff);
  impl->window = w;
  XSelectInput(d, w,
               KeyPressMask | KeyReleaseMask | ButtonPressMask | FocusChangeMask | PropertyChangeMask |
                   StructureNotifyMask);

  std::vector<char> name(instance.begin(), instance.end()), cls(wm_class.begin(), wm_class.end());
  name.push_back(0);
  cls.push_back(0);
  XClassHint hint{name.data(), cls.data()};
  XSetClassHint(d, w, &hint);
  XWMHints wm_hints{};
  wm_hints.flags = InputHint;
  wm_hints.input = True;
  XSetWMHints(d, w, &wm_hints);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  long pid = ::getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapRaised(d, w);
  XSync(d, False);
  auto window = std::unique_ptr<TestWindow>(new TestWindow(std::move(impl)));
  // Until the window manager has handled the map request it ignores requests
  // to activate the window, and an earlier window with the same id (ids come
  // back when a connection closes) may still look active.
  if (!wait_for_window_manager(d, MANAGE_TIMEOUT, [&] { return is_managed(d, w); })) return nullptr;
  return window;
}

uint64_t TestWindow::id() const { return impl_->window; }

uint64_t TestWindow::active_window() const { return read_active(impl_->display); }

bool TestWindow::focus(std::chrono::milliseconds timeout) {
  // What a click on the window would do; the window manager's focus-stealing
  // prevention may keep a freshly mapped window in the background, so ask
  // again until the window is active.
  Display* d = impl_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = impl_->window;
  event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(d, False);
    if (wait_until_active(std::chrono::milliseconds(100))) return true;
  }
  return false;
}

bool TestWindow::wait_until_active(std::chrono::milliseconds timeout) {
  // _NET_ACTIVE_WINDOW alone is not enough: the window manager leaves the id
  // of a closed window there, and this window may have been given the same
  // id. The input focus names a live window.
  Display* d = impl_->display;
  return wait_until(timeout, [&] {
    Window focus = 0;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    return focus == impl_->window && read_active(d) == impl_->window;
  });
}

bool TestWindow::set_fullscreen(std::chrono::milliseconds timeout) {
  Display* d = impl_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = impl_->window;
  event.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // add
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
  event.xclient.data.l[3] = 2;  // as a user's request
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(d, False);
  return wait_until(timeout, [&] {
    XWindowAttributes attrs;
    return XGetWindowAttributes(d, impl_->window, &attrs) && attrs.width == DisplayWidth(d, DefaultScreen(d)) &&
           attrs.height == DisplayHeight(d, DefaultScreen(d));
  });
}

std::optional<std::pair<int, int>> TestWindow::wait_for_click(std::chrono::milliseconds timeout) {
  std::optional<std::pair<int, int>> at;
  impl_->pump(timeout, [&](XEvent& e) {
    if (e.type != ButtonPress || e.xbutton.window != impl_->window) return false;
    at = std::pair{e.xbutton.x_root, e.xbutton.y_root};
    return true;
  });
  return at;
}

std::optional<unsigned> TestWindow::wait_for_v_key(std::chrono::milliseconds timeout) {
  return wait_for_key(XK_v, timeout);
}

std::optional<unsigned> TestWindow::wait_for_insert_key(std::chrono::milliseconds timeout) {
  return wait_for_key(XK_Insert, timeout);
}

std::optional<unsigned> TestWindow::wait_for_key(unsigned long keysym, std::chrono::milliseconds timeout) {
  std::optional<unsigned> state;
  impl_->pump(timeout, [&](XEvent& e) {
    if (e.type != KeyPress || e.xkey.window != impl_->window) return false;
    if (XLookupKeysym(&e.xkey, 0) != keysym) return false;
    state = e.xkey.state;
    return true;
  });
  return state;
}

std::optional<std::string> TestWindow::read_clipboard(std::chrono::milliseconds timeout) {
  return read_selection("CLIPBOARD", timeout);
}

std::optional<std::string> TestWindow::read_primary(std::chrono::milliseconds timeout) {
  return read_selection("PRIMARY", timeout);
}

std::optional<std::string> TestWindow::read_selection(const char* selection, std::chrono::milliseconds timeout) {
  Display* d = impl_->display;
  Atom which = XInternAtom(d, selection, False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom into = XInternAtom(d, "QUIRN_TEST_PASTE", False);
  XConvertSelection(d, which, utf8, into, impl_->window, CurrentTime);
  XFlush(d);
  std::optional<std::string> text;
  impl_->pump(timeout, [&](XEvent& e) {
    if (e.type != SelectionNotify || e.xselection.requestor != impl_->window) return false;
    if (e.xselection.property == None) return true;  // the owner refused
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, impl_->window, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data)
      text = std::string(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return true;
  });
  return text;
}

void TestWindow::destroy() {
  if (impl_->destroyed) return;
  XDestroyWindow(impl_->display, impl_->window);
  XSync(impl_->display, False);
  impl_->destroyed = true;
  // The next window may get the same id: the window manager must be done
  // with this one first, or it takes the new window's requests for this one's.
  wait_for_window_manager(impl_->display, MANAGE_TIMEOUT, [&] { return !is_managed(impl_->display, impl_->window); });
}

bool wait_for_active_window(uint64_t id, std::chrono::milliseconds timeout) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  bool reached = wait_until(timeout, [&] { return read_active(d) == id; });
  XCloseDisplay(d);
  return reached;
}

}  // namespace quirn::testing
