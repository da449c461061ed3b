/*
 * Queries and drives windows of other processes through plain Xlib. The functions that talk to the
 * server open a short-lived connection of their own, so window ids and pressed keys are what
 * carries over from one call to the next, not Xlib state. Searches walk the whole window tree from
 * the root and match properties; the window ids they give can then be passed to the functions that
 * read facts, compare stacking or ask for a close. The waiting functions poll those one-shot
 * queries with short sleeps rather than listening for X events. Screen reading and faked input
 * work in root coordinates, whichever window lies there.
 */
#include "support/x11_inspect.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/linux/x11_error_trap.h"

namespace quirn::testing {
namespace {

// Owns one display connection for the length of a scope. `d` is null when the display cannot be
// opened, so callers test it before any Xlib call. An error trap declared after it is destroyed
// first, while the display is still open.
struct Connection {
  Display* d = XOpenDisplay(nullptr);
  ~Connection() {
    if (d) XCloseDisplay(d);
  }
};

// Reads up to 64 items of a 32-bit property. An unset property, another type or another format
// gives an empty vector, so callers check the size before indexing.
std::vector<unsigned long> long_property(Display* d, Window w, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, so the data must be
    // read as unsigned long and not as uint32_t.
    auto* items = reinterpret_cast<unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

// The length limit counts 4-byte units, so 1024 reads at most 4096 bytes. A missing property and
// an empty one both give an empty string.
std::string string_property(Display* d, Window w, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 8)
    text.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return text;
}

// Visits `w` before its descendants, and siblings from the bottom of the stacking order up. A
// window that vanished before its children could be listed ends only its own branch.
void walk(Display* d, Window w, const std::function<void(Window)>& visit) {
  visit(w);
  Window root, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
  // Copying the ids lets the Xlib array be freed before the recursion starts.
  std::vector<Window> list(children, children + count);
  if (children) XFree(children);
  for (Window c : list) walk(d, c, visit);
}

std::vector<std::string> atom_names(Display* d, const std::vector<unsigned long>& atoms) {
  std::vector<std::string> names;
  for (auto atom : atoms) {
    char* name = XGetAtomName(d, atom);
    if (name) names.emplace_back(name), XFree(name);
  }
  return names;
}

}  // namespace

std::optional<uint64_t> find_app_window(pid_t pid, const std::string& role) {
  Connection c;
  if (!c.d) return std::nullopt;
  X11ErrorTrap trap(c.d);  // windows may go away while they are read
  std::optional<uint64_t> found;
  walk(c.d, DefaultRootWindow(c.d), [&](Window w) {
    // The walk cannot be stopped early, so later visits return at once and the first match in tree
    // order is kept.
    if (found) return;
    auto pids = long_property(c.d, w, "_NET_WM_PID", XA_CARDINAL);
    if (pids.empty() || pids[0] != static_cast<unsigned long>(pid)) return;
    // A window without a role reads as an empty string, which is how an empty `role` matches it.
    if (string_property(c.d, w, "WM_WINDOW_ROLE", XA_STRING) == role) found = w;
  });
  trap.sync();
  return found;
}

std::vector<uint64_t> app_windows(pid_t pid) {
  Connection c;
  if (!c.d) return {};
  X11ErrorTrap trap(c.d);
  std::vector<uint64_t> found;
  walk(c.d, DefaultRootWindow(c.d), [&](Window w) {
    auto pids = long_property(c.d, w, "_NET_WM_PID", XA_CARDINAL);
    if (!pids.empty() && pids[0] == static_cast<unsigned long>(pid)) found.push_back(w);
  });
  trap.sync();
  return found;
}

// The deadline is tested before each look, so a zero timeout returns nothing without looking.
std::optional<uint64_t> wait_for_app_window(pid_t pid, const std::string& role, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto id = find_app_window(pid, role)) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

std::optional<WindowFacts> window_facts(uint64_t id) {
  Connection c;
  if (!c.d) return std::nullopt;
  X11ErrorTrap trap(c.d);
  Window w = id;
  XWindowAttributes attrs;
  // This fails for a window that no longer exists, and callers then get no facts at all.
  if (!XGetWindowAttributes(c.d, w, &attrs)) return std::nullopt;
  WindowFacts f;
  f.id = id;
  // IsViewable also needs every ancestor to be mapped, so a mapped window inside an unmapped frame
  // counts as not mapped.
  f.mapped = attrs.map_state == IsViewable;
  f.width = attrs.width;
  f.height = attrs.height;
  f.depth = attrs.depth;
  Window child;
  // The position in `attrs` is relative to the parent, which may be a window manager's frame, so
  // the window's origin is translated to root coordinates instead.
  XTranslateCoordinates(c.d, w, DefaultRootWindow(c.d), 0, 0, &f.x, &f.y, &child);
  f.title = string_property(c.d, w, "_NET_WM_NAME", XInternAtom(c.d, "UTF8_STRING", False));
  XSizeHints hints;
  long supplied = 0;
  if (XGetWMNormalHints(c.d, w, &hints, &supplied)) {
    // The flags tell which fields the program really set; without them the limits stay empty.
    if (hints.flags & PMinSize) f.min_size = {{hints.min_width, hints.min_height}};
    if (hints.flags & PMaxSize) f.max_size = {{hints.max_width, hints.max_height}};
  }
  if (XWMHints* wm = XGetWMHints(c.d, w)) {
    if (wm->flags & InputHint) f.accepts_input = wm->input != 0;
    XFree(wm);
  }
  Atom motif = XInternAtom(c.d, "_MOTIF_WM_HINTS", False);
  auto motif_hints = long_property(c.d, w, "_MOTIF_WM_HINTS", motif);
  // Bit 2 of the first item says that the third item, the decorations, is valid. Items 2, 0, 0
  // give decorated = false; with the bit clear the default of true stands.
  if (motif_hints.size() >= 3 && (motif_hints[0] & 2)) f.decorated = motif_hints[2] != 0;
  f.net_wm_state = atom_names(c.d, long_property(c.d, w, "_NET_WM_STATE", XA_ATOM));
  f.window_type = atom_names(c.d, long_property(c.d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM));
  int event_base, error_base;
  if (XShapeQueryExtension(c.d, &event_base, &error_base)) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(c.d, w, ShapeInput, &count, &ordering);
    // A window with no input shape of its own reports one rectangle, while 0 means that pointer
    // input passes through it entirely.
    f.input_shape_rectangles = count;
    if (rects) XFree(rects);
  }
  return f;
}

// Collects the process's windows over one connection, closes it, and then reads each candidate
// through window_facts. Menus may be created hidden, so unmapped ones are skipped and looked at
// again in the next round.
std::optional<WindowFacts> wait_for_popup_menu(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<uint64_t> candidates;
    {
      Connection c;
      if (!c.d) return std::nullopt;
      X11ErrorTrap trap(c.d);
      walk(c.d, DefaultRootWindow(c.d), [&](Window w) {
        auto pids = long_property(c.d, w, "_NET_WM_PID", XA_CARDINAL);
        if (!pids.empty() && pids[0] == static_cast<unsigned long>(pid)) candidates.push_back(w);
      });
      trap.sync();
    }
    for (auto id : candidates) {
      auto facts = window_facts(id);
      if (!facts || !facts->mapped) continue;
      for (const auto& type : facts->window_type)
        if (type == "_NET_WM_WINDOW_TYPE_POPUP_MENU" || type == "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") return facts;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// A destroyed window has no facts, so it satisfies neither value of `mapped` and the wait runs to
// its end.
bool wait_for_mapped(uint64_t id, bool mapped, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto f = window_facts(id);
    if (f && f->mapped == mapped) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool has_state(const WindowFacts& facts, const std::string& atom) {
  for (const auto& s : facts.net_wm_state)
    if (s == atom) return true;
  return false;
}

// A window manager may put each client in a frame, so the two ids need not be siblings. Both are
// first traced up to the root's direct children, whose order is the stacking order.
bool stacked_above(uint64_t a, uint64_t b) {
  Connection c;
  if (!c.d) return false;
  X11ErrorTrap trap(c.d);
  Window root_window = DefaultRootWindow(c.d);
  // The child of the root that holds `w` (the window itself or its frame).
  auto top_level = [&](Window w) -> Window {
    for (;;) {
      Window root, parent;
      Window* children = nullptr;
      unsigned int n = 0;
      // The 0 returned for a vanished window matches no child of the root, so its index stays -1
      // and the answer is false.
      if (!XQueryTree(c.d, w, &root, &parent, &children, &n)) return 0;
      if (children) XFree(children);
      if (parent == root_window || parent == 0) return w;
      w = parent;
    }
  };
  Window top_a = top_level(a), top_b = top_level(b);
  Window root, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  int index_a = -1, index_b = -1;
  if (XQueryTree(c.d, root_window, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) {  // bottom first
      if (children[i] == top_a) index_a = static_cast<int>(i);
      if (children[i] == top_b) index_b = static_cast<int>(i);
    }
    if (children) XFree(children);
  }
  trap.sync();
  // Two windows under the same top-level window get equal indices, so neither is above the other.
  return index_a >= 0 && index_b >= 0 && index_a > index_b;
}

bool request_close(uint64_t id) {
  Connection c;
  if (!c.d) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(c.d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(c.d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  X11ErrorTrap trap(c.d);
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(c.d, id, False, NoEventMask, &event);
  // Sending only queues the request, so a bad window id shows up as an error after the sync.
  // Success means the message was sent, not that the window has closed.
  return trap.sync() == 0;
}

bool save_screenshot(const std::filesystem::path& path, int x, int y, int width, int height) {
  Connection c;
  if (!c.d) return false;
  XImage* image = XGetImage(c.d, DefaultRootWindow(c.d), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      unsigned long p = XGetPixel(image, col, row);
      // Rows in the pixbuf may be padded, so each row starts at a multiple of the stride and not
      // of width * 3.
      guchar* out = pixels + row * stride + col * 3;
      // Assumes red, green and blue in the low 24 bits: 0x336699 is stored as the bytes 0x33,
      // 0x66, 0x99.
      out[0] = (p >> 16) & 0xff;
      out[1] = (p >> 8) & 0xff;
      out[2] = p & 0xff;
    }
  }
  XDestroyImage(image);
  std::filesystem::create_directories(path.parent_path());
  bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

// Returns fewer than width * height pixels when the area sticks out of the screen, and none when
// it lies outside or cannot be read.
std::vector<uint32_t> pixels_in(int x, int y, int width, int height) {
  Connection c;
  std::vector<uint32_t> pixels;
  if (!c.d) return pixels;
  // Only the part on the screen can be read.
  int screen_w = DisplayWidth(c.d, DefaultScreen(c.d)), screen_h = DisplayHeight(c.d, DefaultScreen(c.d));
  int x1 = std::clamp(x, 0, screen_w), y1 = std::clamp(y, 0, screen_h);
  // The right edge is clamped first and the clamped left edge then taken off. For x = -10 and
  // width = 50 the edge is 40 and x1 is 0, which leaves 40 columns.
  width = std::clamp(x + width, 0, screen_w) - x1;
  height = std::clamp(y + height, 0, screen_h) - y1;
  if (width <= 0 || height <= 0) return pixels;
  X11ErrorTrap trap(c.d);
  XImage* image = XGetImage(c.d, DefaultRootWindow(c.d), x1, y1, width, height, AllPlanes, ZPixmap);
  if (!image) return pixels;
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) pixels.push_back(XGetPixel(image, col, row) & 0xffffff);
  XDestroyImage(image);
  return pixels;
}

// Looks at least once, even with a zero timeout, because the time is checked after the pixels.
bool wait_for_drawn(int x, int y, int width, int height, size_t colours, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto pixels = pixels_in(x, y, width, height);
    // std::unique drops only neighbouring repeats, so equal colours must be brought together
    // before they are counted.
    std::sort(pixels.begin(), pixels.end());
    if (size_t(std::unique(pixels.begin(), pixels.end()) - pixels.begin()) >= colours) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool send_key(const std::string& keysym, bool down) {
  Connection c;
  if (!c.d) return false;
  KeySym sym = XStringToKeysym(keysym.c_str());
  // An unknown name or a keysym that is not on the keyboard map gives code 0. Only the key itself
  // is chosen: a shifted symbol needs its modifier sent separately.
  KeyCode code = XKeysymToKeycode(c.d, sym);
  if (!code) return false;
  XTestFakeKeyEvent(c.d, code, down, CurrentTime);
  // Makes the server process the event before the call returns, which keeps successive calls in
  // order.
  XSync(c.d, False);
  return true;
}

// Keys go down in the given order and up in reverse, so "Control_L", "q" releases q while Control
// is still held. A press has to outlast the connection that sent it, as each send_key opens its
// own.
bool tap_keys(const std::vector<std::string>& keysyms) {
  for (const auto& k : keysyms)
    if (!send_key(k, true)) return false;
  for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
    if (!send_key(*it, false)) return false;
  return true;
}

bool click_at(int x, int y, int button) {
  Connection c;
  if (!c.d) return false;
  // The pointer moves first because button events happen at its current position; -1 keeps it on
  // its current screen.
  XTestFakeMotionEvent(c.d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(c.d, button, True, CurrentTime);
  XTestFakeButtonEvent(c.d, button, False, CurrentTime);
  XSync(c.d, False);
  return true;
}

std::filesystem::path artifacts_dir() {
  const char* env = std::getenv("QUIRN_TEST_ARTIFACTS");
  // A variable that is set but empty counts as unset.
  std::filesystem::path dir = env && *env ? std::filesystem::path(env) : std::filesystem::path("test-artifacts");
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace quirn::testing
