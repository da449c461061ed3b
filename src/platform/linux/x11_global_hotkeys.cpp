/*
 * Grabs key combinations on the X root window and turns their key events into press and release
 * callbacks. One event thread does the work once started: callers queue requests, wake it through
 * a pipe and wait for the answer, while the same thread reads X events and runs the callbacks. The
 * registrations and the display are therefore used there without a lock; the queue and the running
 * flags are shared under queue_mutex_. Starting sets up the display, pipe and masks before the
 * thread exists, and stopping joins it before closing the pipe.
 */
#include "platform/linux/x11_global_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "core/thread_annotations.h"
#include "platform/linux/x11_error_trap.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::platform::x11_global_hotkeys";

// The ISO key between left Shift and Z ("§" on Nordic and British Mac layouts).
constexpr unsigned ISO_KEY_KEYCODE = 94;

// How long a caller waits for the event thread to carry out its request.
constexpr auto REQUEST_TIMEOUT = std::chrono::seconds(5);

HotkeyError error(HotkeyError::Kind kind, std::string detail = {}) { return {kind, std::move(detail)}; }

}  // namespace

X11GlobalHotkeys::X11GlobalHotkeys(std::string display_name) : display_name_(std::move(display_name)) {}

X11GlobalHotkeys::~X11GlobalHotkeys() { stop(); }

std::optional<unsigned long> X11GlobalHotkeys::keysym_for_code(const std::string& code) {
  static const std::map<std::string, unsigned long, std::less<>> NAMED{
      {"ArrowUp", XK_Up},       {"ArrowDown", XK_Down},   {"ArrowLeft", XK_Left},
      {"ArrowRight", XK_Right}, {"Space", XK_space},      {"Enter", XK_Return},
      {"Escape", XK_Escape},    {"Tab", XK_Tab},          {"Home", XK_Home},
      {"End", XK_End},          {"PageUp", XK_Prior},     {"PageDown", XK_Next},
      {"Insert", XK_Insert},    {"Delete", XK_Delete},    {"Backspace", XK_BackSpace},
      {"Pause", XK_Pause},      {"NumLock", XK_Num_Lock}, {"ScrollLock", XK_Scroll_Lock},
  };
  // Letters map to the lower-case keysym by offset: "KeyC" gives XK_a + 2, which is XK_c.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return XK_a + (code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return XK_0 + (code[5] - '0');
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = std::atoi(code.c_str() + 1);
    // Comparing the number's text with the input rejects forms that atoi lets through: "F05" and
    // "F5x" both parse as 5 but differ from "5". "F12" gives XK_F1 + 11.
    if (n >= 1 && n <= 24 && std::to_string(n) == code.substr(1)) return XK_F1 + (n - 1);
  }
  if (auto it = NAMED.find(code); it != NAMED.end()) return it->second;
  return std::nullopt;  // "Fn" among others: X clients never see that key
}

// lifecycle_mutex_ is held throughout, so a concurrent start or stop waits until this one is
// complete. Starting again while running succeeds and changes nothing.
GlobalHotkeys::Result<> X11GlobalHotkeys::start() {
  MutexLock life(lifecycle_mutex_);
  {
    MutexLock lock(queue_mutex_);
    if (running_) return {};
  }
  const char* name = display_name_.empty() ? std::getenv("DISPLAY") : display_name_.c_str();
  if (!name || !*name) return std::unexpected(error(HotkeyError::Kind::NoDisplay, "DISPLAY is not set"));
  Display* display = XOpenDisplay(name);
  if (!display) return std::unexpected(error(HotkeyError::Kind::NoDisplay, fmt::format("cannot open {}", name)));

  int pipe_fds[2];
  // Non-blocking matters at both ends: the event loop drains the pipe until a read fails, and a
  // writer holding queue_mutex_ must not stall on a full pipe.
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(display);
    return std::unexpected(error(HotkeyError::Kind::SystemError, os_error_text(errno)));
  }
  wake_read_ = pipe_fds[0];
  wake_write_ = pipe_fds[1];

  display_ = display;
  root_ = DefaultRootWindow(display_);
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display_, True, &detectable);
  if (!detectable) QLOG_DEBUG(TARGET, "No detectable auto-repeat on {}; repeats are recognised by their timing", name);
  read_modifier_masks();
  if (std::getenv("WAYLAND_DISPLAY"))
    QLOG_WARN(TARGET,
              "Wayland session: global shortcuts reach Quirn only while an X11 (XWayland) window has the focus; "
              "log in to an X11 session for shortcuts that work everywhere");

  // The new thread takes queue_mutex_ before it handles requests or events, so holding it here
  // ensures that event_thread_id_ is set before a callback can compare against it.
  MutexLock lock(queue_mutex_);
  running_ = true;
  stopping_ = false;
  thread_ = std::thread([this] { event_loop(); });
  event_thread_id_ = thread_.get_id();
  QLOG_INFO(TARGET, "Global hotkeys active on display {}", name);
  return {};
}

// Must not be called from a hotkey callback: that runs on the event thread, which would then be
// joining itself. Does nothing when not running.
void X11GlobalHotkeys::stop() {
  MutexLock life(lifecycle_mutex_);
  {
    MutexLock lock(queue_mutex_);
    if (!running_) return;
    stopping_ = true;
    char wake = 1;
    (void)!write(wake_write_, &wake, 1);
  }
  // Joined without queue_mutex_, which the event thread needs for its last look at the queue. The
  // pipe stays open until then because the loop still reads from it.
  thread_.join();
  close(wake_read_);
  close(wake_write_);
  wake_read_ = wake_write_ = -1;
  MutexLock lock(queue_mutex_);
  running_ = false;
  stopping_ = false;
  event_thread_id_ = {};
}

GlobalHotkeys::Result<> X11GlobalHotkeys::register_hotkey(const Hotkey& hotkey, HotkeyCallbacks callbacks) {
  return call_on_event_thread(
      [this, hotkey, callbacks = std::move(callbacks)]() mutable { return grab(hotkey, std::move(callbacks)); });
}

GlobalHotkeys::Result<> X11GlobalHotkeys::unregister_hotkey(const Hotkey& hotkey) {
  return call_on_event_thread([this, hotkey] { return ungrab(hotkey); });
}

// Runs the request on the event thread and returns its result, or NotStarted when the thread is
// not running or is stopping. Queueing and the wake-up byte share one lock with the stopping_
// check, so nothing is queued after stop() has begun.
GlobalHotkeys::Result<> X11GlobalHotkeys::call_on_event_thread(std::function<Result<>()> request) {
  // Shared with the queued closure, so an answer that comes after the caller has timed out still
  // has a promise to go to.
  auto answer = std::make_shared<std::promise<Result<>>>();
  auto future = answer->get_future();
  {
    UniqueLock lock(queue_mutex_);
    if (!running_ || stopping_) return std::unexpected(error(HotkeyError::Kind::NotStarted));
    if (std::this_thread::get_id() == event_thread_id_) {
      // A callback registering or unregistering: it already runs where the
      // work must be done.
      lock.unlock();
      return request();
    }
    // The flag is false when the loop is ending: the caller then gets an answer at once instead of
    // waiting out the timeout. Exceptions become errors here so that they do not escape the event
    // thread.
    queue_.push_back([answer, request = std::move(request)](bool run) {
      if (!run) return answer->set_value(std::unexpected(error(HotkeyError::Kind::NotStarted)));
      try {
        answer->set_value(request());
      } catch (const std::exception& e) {
        answer->set_value(std::unexpected(error(HotkeyError::Kind::SystemError, e.what())));
      }
    });
    char wake = 1;
    (void)!write(wake_write_, &wake, 1);
  }
  if (future.wait_for(REQUEST_TIMEOUT) != std::future_status::ready)
    return std::unexpected(error(HotkeyError::Kind::SystemError, "the X event thread did not answer"));
  return future.get();
}

void X11GlobalHotkeys::event_loop() {
  pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_read_, POLLIN, 0}};
  while (true) {
    // The pipe is drained before the queue is taken. In the opposite order, a request added in
    // between would lose its wake-up byte and wait in the queue until something else woke poll().
    char drain[64];
    while (read(wake_read_, drain, sizeof drain) > 0) {
    }
    std::deque<Request> requests;
    bool stop;
    {
      MutexLock lock(queue_mutex_);
      requests.swap(queue_);
      stop = stopping_;
    }
    // Run without queue_mutex_, so other threads can queue more meanwhile; those leave a byte in
    // the pipe and are picked up in the next round.
    for (auto& request : requests) request(!stop);
    if (stop) break;

    // Requests may have read events into Xlib's queue: handle those before
    // waiting on the socket.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle_event(event);
    }
    fds[0].revents = fds[1].revents = 0;
    // Waits without a timeout for X events or a wake-up byte; stop() relies on that byte to end
    // the wait.
    poll(fds, 2, -1);
  }
  // Closing the connection releases every grab.
  registrations_.clear();
  XCloseDisplay(display_);
  display_ = nullptr;
}

// Matches a key event to a registration and keeps its pressed flag, so that one hold gives one
// press and one release callback however often the key repeats.
void X11GlobalHotkeys::handle_event(XEvent& event) {
  if (event.type == MappingNotify) {
    // Xlib caches the keyboard mapping, and later keysym lookups would use the old one without
    // this refresh.
    XRefreshKeyboardMapping(&event.xmapping);
    if (event.xmapping.request == MappingModifier) read_modifier_masks();
    return;
  }
  if (event.type != KeyPress && event.type != KeyRelease) return;
  const unsigned keycode = event.xkey.keycode;

  if (event.type == KeyPress) {
    // While a combination is down, every press of its key is a repeat, even
    // one whose modifiers now match another combination on the same key.
    for (auto& [c, r] : registrations_) {
      if (c.keycode == keycode && r.pressed) {
        // A held key repeats 25 times a second: one line per hold says enough.
        if (!r.repeat_logged) QLOG_DEBUG(TARGET, "Ignored auto-repeat press of {}", hotkey_text(r.hotkey));
        r.repeat_logged = true;
        return;
      }
    }
    // Caps Lock, Num Lock and mouse button bits are dropped, since the map is keyed without them.
    // With Alt on Mod1, Ctrl+Alt with Caps Lock on arrives as 4 + 8 + 2 = 14 and is looked up as
    // 12.
    unsigned modifiers = event.xkey.state & (ShiftMask | ControlMask | alt_mask_ | super_mask_);
    auto it = registrations_.find({keycode, modifiers});
    if (it == registrations_.end()) return;
    it->second.pressed = true;
    // Copied because the callback may unregister its own hotkey, which erases the registration
    // while the function is still running.
    auto on_press = it->second.callbacks.on_press;
    invoke(on_press, "press");
    return;
  }

  // Without detectable auto-repeat the server sends a release and a press
  // with the same time for each repeat.
  if (XEventsQueued(display_, QueuedAfterReading) > 0) {
    // An event is known to be queued at this point, so peeking does not block.
    XEvent next;
    XPeekEvent(display_, &next);
    if (next.type == KeyPress && next.xkey.keycode == keycode && next.xkey.time == event.xkey.time) {
      // Takes the paired press off the queue as well; left there, it would be handled as a
      // separate event. The pressed flags stay set, so the hold goes on.
      XNextEvent(display_, &next);
      bool logged = false;
      for (auto& [c, r] : registrations_) {
        if (c.keycode != keycode || !r.pressed) continue;
        logged = logged || r.repeat_logged;
        r.repeat_logged = true;
      }
      if (!logged) QLOG_DEBUG(TARGET, "Ignored auto-repeat of keycode {}", keycode);
      return;
    }
  }
  // The release belongs to the combination that is down on this key, whatever
  // modifiers were let go before it.
  std::vector<std::function<void()>> releases;
  for (auto& [c, r] : registrations_) {
    if (c.keycode == keycode && r.pressed) {
      r.pressed = false;
      r.repeat_logged = false;
      releases.push_back(r.callbacks.on_release);
    }
  }
  // Called only after the loop over the registrations, from copies: a callback may register or
  // unregister hotkeys and so change the map.
  for (const auto& on_release : releases) invoke(on_release, "release");
}

// An empty callback is allowed and skipped. Exceptions stop here, because one leaving the event
// thread would end the process.
void X11GlobalHotkeys::invoke(const std::function<void()>& callback, const char* what) {
  if (!callback) return;
  try {
    callback();
  } catch (const std::exception& e) {
    QLOG_ERROR(TARGET, "Hotkey {} handler failed: {}", what, e.what());
  } catch (...) {
    QLOG_ERROR(TARGET, "Hotkey {} handler failed", what);
  }
}

// Finds which of Mod1 to Mod5 carry Alt, Super and Num Lock on this keyboard, as X does not fix
// their places. Called before the event thread starts and afterwards only on it.
void X11GlobalHotkeys::read_modifier_masks() {
  unsigned alt = 0, super = 0, num_lock = 0;
  XModifierKeymap* map = XGetModifierMapping(display_);
  if (map) {
    // Mod1 to Mod5 only: Shift, Lock and Control have fixed masks.
    for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        // The map is a flat table with max_keypermod keycodes per modifier, where 0 marks an
        // unused slot. With 4 per modifier, Mod1 (index 3) takes entries 12 to 15, and its mask is
        // 1 << 3 = 8.
        KeyCode keycode = map->modifiermap[mod * map->max_keypermod + k];
        if (!keycode) continue;
        KeySym sym = XkbKeycodeToKeysym(display_, keycode, 0, 0);
        unsigned mask = 1u << mod;
        if (sym == XK_Num_Lock) num_lock |= mask;
        if (sym == XK_Super_L || sym == XK_Super_R) super |= mask;
        if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R) alt |= mask;
      }
    }
    XFreeModifiermap(map);
  }
  // Alt and Super fall back to their customary modifiers when no key was found. Num Lock has no
  // fallback: 0 means that no extra grabs are needed for it.
  alt_mask_ = alt ? alt : Mod1Mask;
  super_mask_ = super ? super : Mod4Mask;
  num_lock_mask_ = num_lock;
}

// Translates a hotkey into the keycode and X modifier mask that serve as the key of
// registrations_. The lock modifiers are left out, to match the lookup in handle_event().
GlobalHotkeys::Result<X11GlobalHotkeys::Combination> X11GlobalHotkeys::combination_of(const Hotkey& hotkey) const {
  Combination c;
  if (hotkey.code == "IntlBackslash") {
    c.keycode = ISO_KEY_KEYCODE;
  } else {
    auto sym = keysym_for_code(hotkey.code);
    if (sym) c.keycode = XKeysymToKeycode(display_, *sym);
    // Keycode 0 covers both an unknown code name and a keysym that no key of the current layout
    // produces.
    if (!c.keycode) return std::unexpected(error(HotkeyError::Kind::KeyNotMapped, hotkey.code));
  }
  if (hotkey.modifiers & MOD_SHIFT) c.modifiers |= ShiftMask;
  if (hotkey.modifiers & MOD_CONTROL) c.modifiers |= ControlMask;
  if (hotkey.modifiers & MOD_ALT) c.modifiers |= alt_mask_;
  if (hotkey.modifiers & MOD_SUPER) c.modifiers |= super_mask_;
  return c;
}

GlobalHotkeys::Result<> X11GlobalHotkeys::grab(const Hotkey& hotkey, HotkeyCallbacks callbacks) {
  auto c = combination_of(hotkey);
  if (!c) return std::unexpected(c.error());
  const std::string text = hotkey_text(hotkey);
  if (registrations_.contains(*c)) return std::unexpected(error(HotkeyError::Kind::AlreadyRegistered, text));

  // X matches a grab's modifiers exactly, so a grab without the lock bits would fail to fire while
  // Caps Lock or Num Lock is on. Each lock state therefore gets its own grab: four with a Num Lock
  // modifier, otherwise two.
  std::vector<unsigned> variants{0, LockMask};
  if (num_lock_mask_) variants.insert(variants.end(), {num_lock_mask_, LockMask | num_lock_mask_});
  int code;
  {
    X11ErrorTrap trap(display_);
    for (unsigned extra : variants)
      XGrabKey(display_, c->keycode, c->modifiers | extra, root_, False, GrabModeAsync, GrabModeAsync);
    // XGrabKey only queues a request, and a refusal comes back later as an X error; the sync
    // collects it before the trap ends.
    code = trap.sync();
  }
  if (code) {
    ungrab_all_variants(*c);  // the variants that were granted; others' grabs are not touched
    // BadAccess means that another client already holds one of these grabs.
    if (code == BadAccess) return std::unexpected(error(HotkeyError::Kind::Unavailable, text));
    return std::unexpected(error(HotkeyError::Kind::SystemError,
                                 fmt::format("{} while grabbing {}", X11ErrorTrap::error_text(display_, code), text)));
  }
  // Recorded only once every variant is granted, so a failed grab leaves no registration behind.
  registrations_.emplace(*c, Registration{hotkey, std::move(callbacks)});
  QLOG_DEBUG(TARGET, "Grabbed {} (keycode {}, modifiers {:#x})", text, c->keycode, c->modifiers);
  return {};
}

// A hotkey that can no longer be translated to a keycode is reported as NotRegistered too.
GlobalHotkeys::Result<> X11GlobalHotkeys::ungrab(const Hotkey& hotkey) {
  auto c = combination_of(hotkey);
  if (!c || !registrations_.contains(*c))
    return std::unexpected(error(HotkeyError::Kind::NotRegistered, hotkey_text(hotkey)));
  ungrab_all_variants(*c);
  registrations_.erase(*c);
  return {};
}

void X11GlobalHotkeys::ungrab_all_variants(const Combination& c) {
  X11ErrorTrap trap(display_);
  // Without a Num Lock modifier the last two entries repeat the first two, and releasing a grab
  // this client does not hold has no effect. That also lets grab() call this after a partial
  // success.
  for (unsigned extra : {0u, unsigned(LockMask), num_lock_mask_, LockMask | num_lock_mask_})
    XUngrabKey(display_, c.keycode, c.modifiers | extra, root_);
  trap.sync();
}

}  // namespace quirn
