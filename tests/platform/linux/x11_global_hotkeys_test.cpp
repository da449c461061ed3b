// Real key grabs on the X server that scripts/test starts (Xvfb); keys are
// pressed with XTest from a second connection, as another client would.
#include "platform/linux/x11_global_hotkeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/log.h"
#include "services/shortcuts/shortcut_service.h"
#include "support/fake_recording_trigger.h"
#include "support/patience.h"
#include "support/temp_dir.h"

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quirn {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class X11GlobalHotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set: the X11 hotkey tests need an X server";
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr) << "cannot open the X display";
    int event_base, error_base, major, minor;
    ASSERT_TRUE(XTestQueryExtension(x, &event_base, &error_base, &major, &minor)) << "no XTest on this display";
    XkbGetAutoRepeatRate(x, XkbUseCoreKbd, &repeat_delay, &repeat_interval);

    db = std::move(*DatabaseService::open(dir.path()));
    listener = std::make_unique<FnKeyListener>(special_keys, trigger, modes);
    service = std::make_unique<ShortcutService>(*db, hotkeys, *listener, modes, trigger);
  }

  void TearDown() override {
    if (!x) return;
    service.reset();
    listener.reset();
    for (KeyCode k : held) XTestFakeKeyEvent(x, k, False, 0);
    XkbSetAutoRepeatRate(x, XkbUseCoreKbd, repeat_delay, repeat_interval);
    XSync(x, False);
    XCloseDisplay(x);
  }

  KeyCode code(KeySym sym) { return XKeysymToKeycode(x, sym); }
  void down(KeyCode k) {
    XTestFakeKeyEvent(x, k, True, 0);
    XSync(x, False);
    held.push_back(k);
  }
  void up(KeyCode k) {
    XTestFakeKeyEvent(x, k, False, 0);
    XSync(x, False);
    std::erase(held, k);
  }
  // Presses the keys in order and lets them go in reverse.
  void tap(std::initializer_list<KeySym> keys) {
    for (auto sym : keys) down(code(sym));
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) up(code(*it));
  }

  // Holds the key down until its first auto-repeat was ignored, then a little
  // longer for more repeats (XTest drops a press of a key that is down, so
  // only the server's auto-repeat gives them).
  void hold(KeyCode k, const log::LogCapture& logs, const std::string& line) {
    down(k);
    auto deadline = std::chrono::steady_clock::now() + testing::PATIENCE;
    while (!logs.contains(line) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // Ten repeat intervals: a slow server sends fewer repeats, never more.
    std::this_thread::sleep_for(100ms);
    up(k);
  }

  // Waits for `count` calls, then until `on` has handled every key sent so
  // far, so that calls those keys were wrongly to cause have come too.
  Strings calls_after(size_t count, X11GlobalHotkeys& on) {
    trigger.wait_for(count, testing::PATIENCE);
    settle(on);
    return trigger.calls();
  }
  Strings calls_after(size_t count) { return calls_after(count, *hotkeys); }

  // Taps F12, grabbed on `on` for the purpose, and waits for its release to
  // reach `on`: its event thread handles its events in order, so every key
  // sent before has been handled then.
  void settle(X11GlobalHotkeys& on) {
    testing::FakeRecordingTrigger marks;
    const Hotkey f12{0, "F12"};
    ASSERT_TRUE(on.register_hotkey(f12, {{}, [&] { marks.on_hotkey_up(); }}));
    tap({XK_F12});
    EXPECT_EQ(marks.wait_for(1, testing::PATIENCE).size(), 1u) << "F12 did not come through";
    ASSERT_TRUE(on.unregister_hotkey(f12));
  }

  // Waits until the server has handled every key sent so far: F12, grabbed
  // on this test's own connection and pressed last, reaches it after them.
  void wait_for_server() {
    XGrabKey(x, code(XK_F12), 0, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
    tap({XK_F12});
    XEvent event{};
    auto deadline = std::chrono::steady_clock::now() + testing::PATIENCE;
    while (!XCheckTypedEvent(x, KeyRelease, &event) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(event.xkey.keycode, code(XK_F12)) << "F12 did not come through";
    XUngrabKey(x, code(XK_F12), 0, DefaultRootWindow(x));
    XSync(x, False);
  }

  void init_with(std::initializer_list<std::pair<std::string, std::string>> shortcuts) {
    for (const auto& [text, mode] : shortcuts) ASSERT_TRUE(db->add_shortcut(text, mode));
    auto done = service->init_global_shortcuts();
    ASSERT_TRUE(done) << done.error();
  }

  Display* x = nullptr;
  unsigned repeat_delay = 660, repeat_interval = 40;
  std::vector<KeyCode> held;

  testing::TempDir dir;
  std::unique_ptr<DatabaseService> db;
  std::shared_ptr<X11GlobalHotkeys> hotkeys = std::make_shared<X11GlobalHotkeys>();
  std::shared_ptr<X11GlobalHotkeys> special_keys = std::make_shared<X11GlobalHotkeys>();
  testing::FakeRecordingTrigger trigger;
  SpecialKeyModes modes;
  std::unique_ptr<FnKeyListener> listener;
  std::unique_ptr<ShortcutService> service;
};

TEST_F(X11GlobalHotkeysTest, ACombinationAndAFunctionKeyGiveOnePressAndOneRelease) {
  init_with({{"F6", "transcribe"}, {"Alt+Ctrl+K", "prompt_refine"}});

  tap({XK_Control_L, XK_Alt_L, XK_k});
  EXPECT_EQ(calls_after(2), (Strings{"down prompt_refine", "up"}));

  trigger.clear();
  tap({XK_F6});
  EXPECT_EQ(calls_after(2), (Strings{"down transcribe", "up"}));

  trigger.clear();
  tap({XK_Control_L, XK_k});  // not registered
  tap({XK_F7});
  EXPECT_EQ(calls_after(0), Strings{});
}

TEST_F(X11GlobalHotkeysTest, AHeldKeyRepeatsWithoutMorePresses) {
  init_with({{"F6", "transcribe"}, {"Alt+Ctrl+K", "transcribe"}});
  XkbSetAutoRepeatRate(x, XkbUseCoreKbd, 30, 10);
  XSync(x, False);
  log::LogCapture logs;

  hold(code(XK_F6), logs, "Ignored auto-repeat press of F6");
  EXPECT_EQ(calls_after(2), (Strings{"down transcribe", "up"}));
  EXPECT_TRUE(logs.contains("Ignored auto-repeat press of F6"));
  auto repeat_lines = [&] {
    auto lines = logs.messages("quirn_lib::platform::x11_global_hotkeys");
    return std::count_if(lines.begin(), lines.end(),
                         [](const auto& m) { return m.starts_with("Ignored auto-repeat"); });
  };
  EXPECT_EQ(repeat_lines(), 1) << "one line per hold, not one per repeat";

  trigger.clear();
  down(code(XK_Control_L));
  down(code(XK_Alt_L));
  hold(code(XK_k), logs, "Ignored auto-repeat press of Alt+Ctrl+K");
  up(code(XK_Alt_L));
  up(code(XK_Control_L));
  EXPECT_EQ(calls_after(2), (Strings{"down transcribe", "up"}));
  EXPECT_EQ(repeat_lines(), 2);
}

TEST_F(X11GlobalHotkeysTest, TheReleaseArrivesWhenAModifierWasLetGoFirst) {
  init_with({{"Alt+Ctrl+K", "transcribe"}});
  down(code(XK_Control_L));
  down(code(XK_Alt_L));
  down(code(XK_k));
  up(code(XK_Control_L));
  up(code(XK_Alt_L));
  up(code(XK_k));
  EXPECT_EQ(calls_after(2), (Strings{"down transcribe", "up"}));
}

TEST_F(X11GlobalHotkeysTest, CapsLockAndNumLockChangeNothing) {
  init_with({{"Alt+Ctrl+K", "transcribe"}});
  tap({XK_Caps_Lock});
  tap({XK_Num_Lock});
  tap({XK_Control_L, XK_Alt_L, XK_k});
  tap({XK_Caps_Lock});
  tap({XK_Num_Lock});
  EXPECT_EQ(calls_after(2), (Strings{"down transcribe", "up"}));
}

TEST_F(X11GlobalHotkeysTest, CmdIsTheSuperKey) {
  init_with({{"Cmd+K", "transcribe"}});
  tap({XK_Super_L, XK_k});
  EXPECT_EQ(calls_after(2), (Strings{"down transcribe", "up"}));
}

// A stored shortcut another program grabbed first: the start-up registration
// fails with the registration error, in its reply and in the log.
TEST_F(X11GlobalHotkeysTest, AStoredShortcutGrabbedElsewhereIsReported) {
  log::LogCapture logs;
  XGrabKey(x, code(XK_F6), 0, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
  XSync(x, False);
  ASSERT_TRUE(db->add_shortcut("F6", "transcribe"));
  auto done = service->init_global_shortcuts();
  ASSERT_FALSE(done);
  const std::string failure = "Failed to register shortcut 'F6': F6 is already taken by another application";
  EXPECT_EQ(done.error(), failure);
  EXPECT_TRUE(logs.contains(failure));
  EXPECT_FALSE(service->initialized());

  // Once the other program lets go, the next call registers it.
  XUngrabKey(x, code(XK_F6), 0, DefaultRootWindow(x));
  XSync(x, False);
  EXPECT_TRUE(service->init_global_shortcuts());
}

TEST_F(X11GlobalHotkeysTest, ACombinationHeldByAnotherClientIsRefusedAndChangesNothing) {
  init_with({{"F6", "transcribe"}});
  XGrabKey(x, code(XK_j), ControlMask | ShiftMask, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
  XSync(x, False);

  auto added = service->add_shortcut("Ctrl+Shift+J", std::nullopt);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "This shortcut is not available: Ctrl+Shift+J is already taken by another application");
  auto updated = service->update_shortcut(db->get_shortcuts()->front().id, "ctrl+shift+j", std::nullopt);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(), "This shortcut is not available: Ctrl+Shift+J is already taken by another application");

  ASSERT_EQ(db->get_shortcuts()->size(), 1u);
  EXPECT_EQ(db->get_shortcuts()->front().shortcut_str, "F6");
  EXPECT_EQ(service->current_shortcuts(), (std::vector<ShortcutBinding>{{"F6", "transcribe"}}));
  tap({XK_F6});
  EXPECT_EQ(calls_after(2), (Strings{"down transcribe", "up"}));

  // Once the other client lets go, the combination can be had.
  XUngrabKey(x, code(XK_j), ControlMask | ShiftMask, DefaultRootWindow(x));
  XSync(x, False);
  EXPECT_TRUE(service->add_shortcut("Ctrl+Shift+J", std::nullopt));
}

TEST_F(X11GlobalHotkeysTest, ThisProcessCannotRegisterACombinationTwice) {
  ASSERT_TRUE(hotkeys->start());
  const Hotkey ctrl_alt_k{MOD_CONTROL | MOD_ALT, "KeyK"};
  ASSERT_TRUE(hotkeys->register_hotkey(ctrl_alt_k, {}));
  auto again = hotkeys->register_hotkey(ctrl_alt_k, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "Alt+Ctrl+K is already registered");
  ASSERT_TRUE(hotkeys->unregister_hotkey(ctrl_alt_k));
  EXPECT_EQ(hotkeys->unregister_hotkey(ctrl_alt_k).error().kind, HotkeyError::Kind::NotRegistered);
  EXPECT_EQ(hotkeys->register_hotkey({0, "Fn"}, {}).error().display(), "No key on this keyboard produces Fn");
}

TEST_F(X11GlobalHotkeysTest, TheSectionKeyIsTheIsoKey) {
  ASSERT_TRUE(db->add_shortcut("§", "prompt_refine"));
  modes.set_section_shortcut_mode("prompt_refine");
  listener->init_fn_key_listener();
  listener->set_section_key_enabled(true);
  down(94);
  up(94);
  EXPECT_EQ(calls_after(2, *special_keys), (Strings{"down prompt_refine", "up"}));

  trigger.clear();
  listener->set_section_key_enabled(false);
  down(94);
  up(94);
  EXPECT_EQ(calls_after(0, *special_keys), Strings{});
}

// Another program holds the ISO key (a grab of keycode 94 on a connection of
// its own): changing a shortcut to "§" is refused, a stored "§" shortcut is
// reported as not working, and once the other program lets go it works.
TEST_F(X11GlobalHotkeysTest, ASectionKeyHeldByAnotherProgramIsRefusedAndReported) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XGrabKey(other, 94, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  const std::string taken = "§ is already taken by another application";

  init_with({{"F8", "transcribe"}});
  const int64_t f8 = db->get_shortcuts()->front().id;
  auto changed = service->update_shortcut(f8, "§", std::nullopt);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "This shortcut is not available: " + taken);
  EXPECT_EQ(db->get_shortcuts()->front().shortcut_str, "F8");
  EXPECT_TRUE(service->get_shortcut_problems()->empty());

  // Stored before the other program took the key: reported at the next start.
  ASSERT_TRUE(db->add_shortcut("§", "prompt_refine"));
  service.reset();
  listener = std::make_unique<FnKeyListener>(special_keys, trigger, modes);
  service = std::make_unique<ShortcutService>(*db, hotkeys, *listener, modes, trigger);
  auto init = service->init_global_shortcuts();
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error(), "Failed to register shortcut '§': " + taken);
  auto problems = service->get_shortcut_problems();
  ASSERT_TRUE(problems);
  ASSERT_EQ(problems->size(), 1u);
  EXPECT_EQ(problems->front().shortcut_str, "§");
  EXPECT_EQ(problems->front().reason, taken);

  XCloseDisplay(other);  // lets go of the key, once the server has seen it close
  auto deadline = std::chrono::steady_clock::now() + testing::PATIENCE;
  while (!service->init_global_shortcuts() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(service->initialized());
  EXPECT_TRUE(service->get_shortcut_problems()->empty());
  down(94);
  up(94);
  EXPECT_EQ(calls_after(2, *special_keys), (Strings{"down prompt_refine", "up"}));
}

TEST_F(X11GlobalHotkeysTest, StopEndsTheEventsAndStartCanFollow) {
  ASSERT_TRUE(hotkeys->start());
  ASSERT_TRUE(hotkeys->register_hotkey({0, "F6"}, {[&] { trigger.on_hotkey_down("transcribe"); }, {}}));
  hotkeys->stop();
  EXPECT_EQ(hotkeys->register_hotkey({0, "F6"}, {}).error().kind, HotkeyError::Kind::NotStarted);
  tap({XK_F6});
  // No thread is left to handle the key: once the server has passed it on, a
  // short settle is all a stray one would need.
  wait_for_server();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(trigger.calls(), Strings{});

  ASSERT_TRUE(hotkeys->start());
  ASSERT_TRUE(hotkeys->register_hotkey({0, "F6"}, {[&] { trigger.on_hotkey_down("transcribe"); }, {}}));
  tap({XK_F6});
  EXPECT_EQ(calls_after(1), Strings{"down transcribe"});
}

TEST(X11GlobalHotkeysNoDisplay, AMissingDisplayIsAnError) {
  X11GlobalHotkeys hotkeys(":4097");
  auto started = hotkeys.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().display(), "Cannot connect to the X display: cannot open :4097");
}

}  // namespace
}  // namespace quirn
