// How long the app's main window takes to answer a window manager's
// _NET_WM_PING (which the desktop's main loop answers) while its page sends
// requests of about 60 MiB through the bridge, beside the same window's
// answers while idle in the same run. A window manager offers to end a
// program whose windows stop answering for a few seconds.
//
//   window_ping_bench [quirn program]     (default: the one built beside it)
//
// Needs an X display without a window manager (e.g. Xvfb). The page is
// bench/pages/bridge_load: quiet for 3 s, then three 60 MiB requests.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using quirn::bench::read_file;

std::optional<std::string> text_property(Display* display, Window window, Atom property) {
  XTextProperty text{};
  if (!XGetTextProperty(display, window, &text, property) || !text.value) return std::nullopt;
  std::string value(reinterpret_cast<char*>(text.value), text.nitems);
  XFree(text.value);
  return value;
}

std::optional<long> pid_of(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &items, &after, &data) != Success ||
      !data)
    return std::nullopt;
  long pid = items == 1 ? static_cast<long>(*reinterpret_cast<unsigned long*>(data)) : -1;
  XFree(data);
  return pid;
}

// The top-level window of `pid` whose WM_WINDOW_ROLE is `role`.
std::optional<Window> find_window(Display* display, pid_t pid, const std::string& role) {
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  Atom role_atom = XInternAtom(display, "WM_WINDOW_ROLE", False);
  for (unsigned i = 0; i < count && !found; ++i)
    if (pid_of(display, children[i]) == pid && text_property(display, children[i], role_atom) == role)
      found = children[i];
  if (children) XFree(children);
  return found;
}

// Sends one _NET_WM_PING to `window` and waits for its answer on the root
// window; the time it took, or nothing within `limit`.
std::optional<double> ping(Display* display, Window window, long serial, std::chrono::milliseconds limit) {
  Window root = DefaultRootWindow(display);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "_NET_WM_PING", False));
  event.xclient.data.l[1] = serial;
  event.xclient.data.l[2] = static_cast<long>(window);
  auto sent = Clock::now();
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  auto deadline = sent + limit;
  while (Clock::now() < deadline) {
    while (XPending(display)) {
      XEvent reply;
      XNextEvent(display, &reply);
      if (reply.type == ClientMessage && reply.xclient.window == root && reply.xclient.data.l[1] == serial)
        return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    ::poll(&fd, 1, 10);
  }
  return std::nullopt;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : QUIRN_APP_BIN;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_ping_bench needs an X display (for example Xvfb)\n");
    return 2;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  fs::path dir = fs::temp_directory_path() / ("quirn-ping-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path log = dir / "app.log";
  pid_t app = quirn::bench::spawn({program, "--data-dir", (dir / "data").string(), "--pages-dir",
                                   (fs::path(QUIRN_SOURCE_DIR) / "bench" / "pages" / "bridge_load").string()},
                                  log, false, nullptr);
  std::optional<Window> window;
  for (auto until = Clock::now() + 30s; !window && Clock::now() < until; std::this_thread::sleep_for(50ms))
    window = find_window(display, app, "main");
  int status = 1;
  if (!window) {
    std::fprintf(stderr, "the app's main window did not appear:\n%s\n", read_file(log).c_str());
  } else {
    std::vector<double> idle, loaded;
    std::string size;
    long serial = 1;
    for (auto until = Clock::now() + 180s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
      std::string text = read_file(log);
      if (text.find("report:load-done") != std::string::npos) break;
      auto start = text.find("report:load-start:");
      bool loading = start != std::string::npos;
      if (loading && size.empty()) size = text.substr(start + 18, text.find(')', start) - start - 18);
      auto answered = ping(display, *window, serial++, 60s);
      if (!answered) {
        std::fprintf(stderr, "no answer to a ping within 60 s\n");
        break;
      }
      (loading ? loaded : idle).push_back(*answered);
    }
    if (!idle.empty() && !loaded.empty()) {
      std::printf("ping answers while idle: %zu, median %.1f ms, longest %.1f ms\n", idle.size(), percentile(idle, 0.5),
                  percentile(idle, 1.0));
      std::printf("ping answers while reading three %s-byte requests: %zu, median %.1f ms, longest %.1f ms\n",
                  size.c_str(), loaded.size(), percentile(loaded, 0.5), percentile(loaded, 1.0));
      std::printf("longest answer under load / longest idle: %.1f\n",
                  percentile(loaded, 1.0) / std::max(1.0, percentile(idle, 1.0)));
      status = 0;
    } else {
      std::fprintf(stderr, "the page did not load the bridge:\n%s\n", read_file(log).c_str());
    }
  }
  ::kill(app, SIGTERM);
  ::waitpid(app, nullptr, 0);
  XCloseDisplay(display);
  std::error_code ignored;  // the app's web processes may still be ending
  fs::remove_all(dir, ignored);
  return status;
}
