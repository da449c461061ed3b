// The built-in web UI in the real window, driven as a person drives it: keys
// typed through XTest into WebKitGTK, the page read over the accessibility bus.
// The dialogs take the keyboard (Tab and Shift+Tab stay inside), the Super key
// is "Cmd" in the key capture, an offline download says why it failed, and a
// shortcut another program holds is shown as not working until it is changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <thread>

#include "app/app_test_support.h"
#include "services/store/database_service.h"
#include "support/accessible_tree.h"
#include "support/model_hub_fixture.h"
#include "support/store_faults.h"

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include <X11/Xlib.h>

namespace quirn {
namespace {

using namespace std::chrono_literals;
using namespace quirn::testing;

// The first node whose role is one of `roles` and whose name starts with one
// of `names`, the earlier names first (WebKitGTK versions differ in a
// control's role, and a key's button may be read by its label or its hint).
std::optional<AccessibleNode> wait_for_named(const AccessibleApp& page, std::initializer_list<std::string_view> roles,
                                             std::initializer_list<std::string_view> names,
                                             std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    auto nodes = page.nodes();
    for (auto name : names)
      for (const auto& node : nodes)
        for (auto role : roles)
          if (node.role == role && node.name.starts_with(name)) return node;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::optional<AccessibleNode> wait_for_named(const AccessibleApp& page, std::string_view role, std::string_view name,
                                             std::chrono::milliseconds limit) {
  return wait_for_named(page, {role}, {name}, limit);
}

// Holds until the page's accessible text has `part` (WebKitGTK may leave a
// note without text on the bus: then the screenshot shows it).
bool page_text_has(const AccessibleApp& page, const std::string& part, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (page.text().find(part) != std::string::npos) return true;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Holds until the page's accessible text no longer has `part`.
bool page_text_lacks(const AccessibleApp& page, const std::string& part, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (page.text().find(part) != std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Another program holding a key: a grab of it on the root window, through a
// connection of its own, for the life of the object.
class KeyHeldElsewhere {
 public:
  explicit KeyHeldElsewhere(const char* keysym) : display_(XOpenDisplay(nullptr)) {
    if (display_) grab(XKeysymToKeycode(display_, XStringToKeysym(keysym)));
  }
  // The key of X keycode `code` (94: the ISO key, "§").
  explicit KeyHeldElsewhere(KeyCode code) : display_(XOpenDisplay(nullptr)) {
    if (display_) grab(code);
  }
  ~KeyHeldElsewhere() {
    if (display_) XCloseDisplay(display_);  // closing releases the grab
  }
  bool held() const { return display_ && code_; }

 private:
  void grab(KeyCode code) {
    code_ = code;
    XGrabKey(display_, code_, 0, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
  }

  Display* display_;
  KeyCode code_ = 0;
};

class DesktopWebUi : public ::testing::Test {
 protected:
  void SetUp() override {
    QUIRN_SKIP_WITHOUT_DESKTOP();
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no D-Bus session bus for the accessibility bus";
  }

  // Starts the app with its built-in web UI and waits until its page can be
  // read and its window has the keyboard.
  bool start() {
    app_ = start_app(dir_ / "data", dir_ / "app.log", {}, "");
    if (!app_) return false;
    if (!app_->wait_for_log("Page loaded in window main", PATIENCE)) {
      ADD_FAILURE() << app_->log_text();
      return false;
    }
    auto page = AccessibleApp::find(app_->pid(), PATIENCE);
    if (!page) {
      ADD_FAILURE() << page.error();
      return false;
    }
    page_ = std::move(*page);
    main_ = wait_for_app_window(app_->pid(), "main", PATIENCE);
    if (!main_ || !wait_for_active_window(*main_, PATIENCE)) {
      ADD_FAILURE() << "the main window never got the keyboard";
      return false;
    }
    return true;
  }

  void screenshot(const std::string& name) {
    // Nothing tells when WebKit has painted what the accessibility bus already
    // shows; the picture is for a person to look at, and no check reads it.
    std::this_thread::sleep_for(400ms);
    auto facts = window_facts(*main_);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(save_screenshot(artifacts_dir() / name, facts->x, facts->y, facts->width, facts->height));
  }

  bool tap(const std::string& key) { return tap_keys({key}); }

  // Waits for the splash to go and closes the first start's onboarding dialog
  // with its "Get started".
  bool finish_onboarding() {
    AccessibleApp& page = *page_;
    if (!page.wait_for("dialog", "Welcome to Quirn", PATIENCE)) {
      ADD_FAILURE() << page.outline();
      return false;
    }
    auto get_started = page.wait_for_gone("push button", "Continue", PATIENCE)
                           ? page.wait_for("push button", "Get started", PATIENCE)
                           : std::nullopt;
    if (get_started && page.press(*get_started) && page.wait_for_gone("dialog", "Welcome to Quirn", PATIENCE))
      return true;
    ADD_FAILURE() << "the onboarding did not close\n" << page.outline() << app_->log_text();
    return false;
  }

  TempDir dir_;
  std::unique_ptr<AppProcess> app_;
  std::optional<AccessibleApp> page_;
  std::optional<uint64_t> main_;
};

TEST_F(DesktopWebUi, DialogsTakeTheKeyboardAndSuperShiftKIsCapturedAsCmdShiftK) {
  ASSERT_TRUE(start());
  QUIRN_SKIP_WITHOUT_WEB_UI(*app_);
  AccessibleApp& page = *page_;

  // A first start: the splash over the onboarding dialog, the sidebar long
  // enough to scroll (the speech model is missing).
  ASSERT_TRUE(page.wait_for("push button", "Continue", PATIENCE)) << page.outline();
  screenshot("web-ui-splash.png");
  ASSERT_TRUE(page.wait_for("dialog", "Welcome to Quirn", PATIENCE)) << page.outline();
  ASSERT_TRUE(page.wait_for_gone("push button", "Continue", PATIENCE));
  // The onboarding dialog has the keyboard once the splash is gone: Return
  // presses its "Get started".
  ASSERT_TRUE(page.wait_for("push button", "Get started", PATIENCE)) << page.outline();
  screenshot("web-ui-onboarding-focus.png");
  ASSERT_TRUE(tap("Return"));
  ASSERT_TRUE(page.wait_for_gone("dialog", "Welcome to Quirn", PATIENCE)) << "Return did not reach the dialog";
  ASSERT_TRUE(app_->wait_for_log("Initialized 1 global shortcuts", PATIENCE)) << app_->log_text();

  // A confirmation opens with "Keep enabled" focused: Escape keeps the setting;
  // Tab goes round to "Disable anyway", and Return takes it.
  auto clipboard = wait_for_named(page, {"toggle button", "switch"}, {"Clipboard paste"}, PATIENCE);
  ASSERT_TRUE(clipboard) << page.outline();
  ASSERT_TRUE(page.press(*clipboard));
  ASSERT_TRUE(page.wait_for("dialog", "Keep Clipboard paste enabled?", PATIENCE)) << page.outline();
  screenshot("web-ui-confirm-focus.png");
  ASSERT_TRUE(tap("Escape"));
  ASSERT_TRUE(page.wait_for_gone("dialog", "Keep Clipboard paste enabled?", PATIENCE)) << "Escape did not close it";
  EXPECT_EQ(app_->log_text().find("configure_recording (clipboard=false"), std::string::npos);
  ASSERT_TRUE(page.press(*clipboard));
  ASSERT_TRUE(page.wait_for("dialog", "Keep Clipboard paste enabled?", PATIENCE));
  ASSERT_TRUE(tap("Tab"));
  screenshot("web-ui-confirm-tab.png");
  // Shift+Tab goes back, and from the first button round to the last: the
  // focus never leaves the dialog (WebKitGTK names the key only by its code).
  ASSERT_TRUE(tap_keys({"Shift_L", "Tab"}));
  ASSERT_TRUE(tap_keys({"Shift_L", "Tab"}));
  screenshot("web-ui-confirm-shift-tab.png");
  ASSERT_TRUE(tap("Return"));
  ASSERT_TRUE(page.wait_for_gone("dialog", "Keep Clipboard paste enabled?", PATIENCE));
  EXPECT_TRUE(app_->wait_for_log("configure_recording (clipboard=false", PATIENCE)) << app_->log_text();

  // Super+Shift+K in the key capture is stored as Cmd+Shift+K.
  auto shortcuts = wait_for_named(page, "push button", "Shortcuts", PATIENCE);
  ASSERT_TRUE(shortcuts) << page.outline();
  ASSERT_TRUE(page.press(*shortcuts));
  auto add = page.wait_for("push button", "Add", PATIENCE);
  ASSERT_TRUE(add) << page.outline();
  ASSERT_TRUE(page.press(*add));
  ASSERT_TRUE(page.wait_for("dialog", "Capture shortcut", PATIENCE)) << page.outline();
  ASSERT_TRUE(wait_for_active_window(*main_, PATIENCE));
  ASSERT_TRUE(send_key("Super_L", true));
  ASSERT_TRUE(send_key("Shift_L", true));
  ASSERT_TRUE(send_key("k", true));
  screenshot("web-ui-capture-super-shift-k.png");
  ASSERT_TRUE(send_key("k", false));
  ASSERT_TRUE(send_key("Shift_L", false));
  ASSERT_TRUE(send_key("Super_L", false));
  ASSERT_TRUE(app_->wait_for_log("Added shortcut: Cmd+Shift+K", PATIENCE)) << app_->log_text();
  EXPECT_TRUE(page.wait_for_gone("dialog", "Capture shortcut", PATIENCE));
  EXPECT_EQ(query_rows(dir_ / "data" / "quirn.db", "SELECT shortcut_str FROM shortcuts ORDER BY id"),
            (std::vector<std::string>{"F6", "Cmd+Shift+K"}));
  screenshot("web-ui-shortcuts-cmd-shift-k.png");
}

TEST_F(DesktopWebUi, SoundChoicesInTheRealWindow) {
  // WebKitGTK's fonts run wider than the browser tests': the screenshot shows
  // the chosen sounds' labels clear of their drop-downs' carets.
  ASSERT_TRUE(start());
  QUIRN_SKIP_WITHOUT_WEB_UI(*app_);
  AccessibleApp& page = *page_;
  ASSERT_TRUE(finish_onboarding());
  auto settings = wait_for_named(page, "push button", "Settings", PATIENCE);
  ASSERT_TRUE(settings) << page.outline();
  ASSERT_TRUE(page.press(*settings));
  ASSERT_TRUE(wait_for_named(page, "heading", "Settings", PATIENCE)) << page.outline();  // the view shown
  auto facts = window_facts(*main_);
  ASSERT_TRUE(facts);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(click_at(facts->x + 380, facts->y + 300, 5));  // the wheel, down
  screenshot("web-ui-settings-sounds.png");
}

TEST_F(DesktopWebUi, AFailedDownloadShowsWhyBesideItsButton) {
  // No way out to the network: the download fails as it does offline. A
  // model file of another size put in place by hand is named in the failure.
  ScopedEnv https("https_proxy", "http://offline.invalid:9");
  ScopedEnv http("http_proxy", "http://offline.invalid:9");
  make_file_of_size(dir_ / "data" / "models" / "ggml-base.en.bin", 1'000'000);
  ASSERT_TRUE(start());
  QUIRN_SKIP_WITHOUT_WEB_UI(*app_);
  AccessibleApp& page = *page_;
  ASSERT_TRUE(finish_onboarding());

  auto download = wait_for_named(page, "push button", "Download Whisper", PATIENCE);
  ASSERT_TRUE(download) << page.outline();
  ASSERT_TRUE(page.press(*download));
  ASSERT_TRUE(app_->wait_for_log("Command: download_model", PATIENCE)) << app_->log_text();
  // WebKitGTK gives the failure note no text the accessibility bus can read
  // (the browser tests read it) and the failure leaves no log line: the wait
  // gives the refused connection time to fail before the button is looked for
  // and the screenshot shows the note beside it.
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(wait_for_named(page, "push button", "Download Whisper", PATIENCE)) << "the button is offered again";

  screenshot("web-ui-download-failed.png");
}

TEST_F(DesktopWebUi, ADamagedDatabaseIsCarriedIntoANewOneAndThePersonIsTold) {
  // One leaf page of the history broken under a store of 400 entries.
  const auto file = dir_ / "data" / "quirn.db";
  {
    auto db = DatabaseService::open(dir_ / "data");
    ASSERT_TRUE(db);
    for (int i = 0; i < 400; ++i)
      ASSERT_TRUE((*db)->add_transcription("t" + std::to_string(i), "entry " + std::string(150, 'w'),
                                           1'700'000'000'000 + i * 60'000, 1000, "transcribe"));
  }
  const auto leaves = store_pages(file, "transcriptions", "leaf");
  ASSERT_GT(leaves.size(), 4u);
  break_store_page(file, leaves[leaves.size() / 2]);

  ASSERT_TRUE(start());
  QUIRN_SKIP_WITHOUT_WEB_UI(*app_);
  ASSERT_TRUE(app_->wait_for_log("was damaged (", PATIENCE)) << app_->log_text();
  ASSERT_TRUE(app_->wait_for_log("Command: get_database_notice", PATIENCE)) << app_->log_text();
  AccessibleApp& page = *page_;
  // The notice strip shows under the header, behind the first start's
  // onboarding dialog; the history loaded, so no "Failed to initialize".
  ASSERT_TRUE(page.wait_for("dialog", "Welcome to Quirn", PATIENCE)) << page.outline();
  ASSERT_TRUE(page.wait_for_gone("push button", "Continue", PATIENCE));
  ASSERT_TRUE(app_->wait_for_log("Command: get_transcription_history", PATIENCE)) << app_->log_text();
  EXPECT_EQ(page.text().find("Failed to initialize"), std::string::npos) << page.text();
  EXPECT_EQ(query_rows(file, "PRAGMA quick_check"), std::vector<std::string>{"ok"});
  screenshot("web-ui-damaged-database-notice.png");
}

// F6 belongs to another program: the start cannot register it and the window
// says so; changing the shortcut to F8 registers F8 at once (no restart), and
// a Fn/Globe shortcut is refused in the dialog with the reason.
TEST_F(DesktopWebUi, AShortcutTakenElsewhereIsShownAndChangingItWorksAtOnce) {
  KeyHeldElsewhere f6("F6");
  ASSERT_TRUE(f6.held());
  ASSERT_TRUE(start());
  QUIRN_SKIP_WITHOUT_WEB_UI(*app_);
  AccessibleApp& page = *page_;
  ASSERT_TRUE(finish_onboarding());
  ASSERT_TRUE(
      app_->wait_for_log("Failed to register shortcut 'F6': F6 is already taken by another application", PATIENCE))
      << app_->log_text();
  EXPECT_TRUE(page_text_has(page, "Shortcut failed", PATIENCE)) << page.outline();
  screenshot("web-ui-shortcut-taken-home.png");

  auto shortcuts = wait_for_named(page, "push button", "Shortcuts", PATIENCE);
  ASSERT_TRUE(shortcuts) << page.outline();
  ASSERT_TRUE(page.press(*shortcuts));
  auto key = wait_for_named(page, {"push button"}, {"F6", "Tap to change key"}, PATIENCE);
  ASSERT_TRUE(key) << page.outline();
  screenshot("web-ui-shortcut-taken.png");
  ASSERT_TRUE(page.press(*key));
  ASSERT_TRUE(page.wait_for("dialog", "Capture shortcut", PATIENCE)) << page.outline();
  ASSERT_TRUE(wait_for_active_window(*main_, PATIENCE));
  ASSERT_TRUE(tap("F8"));
  ASSERT_TRUE(app_->wait_for_log("Successfully updated shortcut 1 from 'F6' to 'F8'", PATIENCE)) << app_->log_text();
  EXPECT_TRUE(app_->wait_for_log("Global shortcuts initialized after a shortcut change", PATIENCE)) << app_->log_text();
  ASSERT_TRUE(page.wait_for_gone("dialog", "Capture shortcut", PATIENCE));
  // The failure goes from the pill ("Ready" is its plain text, which the
  // accessibility bus does not carry; the failure is its accessible name).
  EXPECT_TRUE(page_text_lacks(page, "Shortcut failed", PATIENCE)) << page.outline();
  screenshot("web-ui-shortcut-changed.png");

  // Nobody holds F8: the app has it now, and holding it starts a dictation.
  ASSERT_TRUE(send_key("F8", true));
  EXPECT_TRUE(app_->wait_for_log("Global shortcut pressed: F8 (mode=transcribe)", PATIENCE)) << app_->log_text();
  ASSERT_TRUE(send_key("F8", false));
  EXPECT_TRUE(app_->wait_for_log("Global shortcut released: F8", PATIENCE)) << app_->log_text();

  // "Fn / Globe" is refused in the dialog, with the reason.
  auto add = page.wait_for("push button", "Add", PATIENCE);
  ASSERT_TRUE(add) << page.outline();
  ASSERT_TRUE(page.press(*add));
  auto fn = wait_for_named(page, {"push button"}, {"Fn / Globe", "🌐"}, PATIENCE);
  ASSERT_TRUE(fn) << page.outline();
  ASSERT_TRUE(page.press(*fn));
  ASSERT_TRUE(app_->wait_for_log("Command: add_shortcut(\"Fn\"", PATIENCE)) << app_->log_text();
  // The refusal leaves no log line: a short settle after the command arrived,
  // for the checks below that nothing was added.
  std::this_thread::sleep_for(500ms);
  screenshot("web-ui-fn-refused.png");
  EXPECT_EQ(app_->log_text().find("Added shortcut: Fn"), std::string::npos);
  EXPECT_EQ(query_rows(dir_ / "data" / "quirn.db", "SELECT shortcut_str FROM shortcuts ORDER BY id"),
            std::vector<std::string>{"F8"});
}

// The "§" key (the ISO key, X keycode 94) belongs to another program. With
// only "§" and Fn/Globe stored, no shortcut works and the window says so;
// changing "§" to F8 works at once, and changing it back to "§" is refused in
// the dialog with the reason, the stored shortcuts unchanged.
TEST_F(DesktopWebUi, ASectionKeyTakenElsewhereIsShownAndChangingToItIsRefused) {
  {
    auto db = DatabaseService::open(dir_ / "data");
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->add_shortcut("§", "transcribe"));
    ASSERT_TRUE((*db)->add_shortcut("Fn", "transcribe"));
  }
  KeyHeldElsewhere section(KeyCode{94});
  ASSERT_TRUE(section.held());
  ASSERT_TRUE(start());
  QUIRN_SKIP_WITHOUT_WEB_UI(*app_);
  AccessibleApp& page = *page_;
  ASSERT_TRUE(finish_onboarding());
  ASSERT_TRUE(
      app_->wait_for_log("Failed to register shortcut '§': § is already taken by another application", PATIENCE))
      << app_->log_text();
  EXPECT_TRUE(app_->wait_for_log("Initialized 0 global shortcuts", PATIENCE)) << app_->log_text();
  EXPECT_TRUE(page_text_has(page, "Shortcut failed", PATIENCE)) << page.outline();
  screenshot("web-ui-section-taken-home.png");

  auto shortcuts = wait_for_named(page, "push button", "Shortcuts", PATIENCE);
  ASSERT_TRUE(shortcuts) << page.outline();
  ASSERT_TRUE(page.press(*shortcuts));
  auto key = wait_for_named(page, {"push button"}, {"§", "Tap to change key"}, PATIENCE);  // the first card's
  ASSERT_TRUE(key) << page.outline();
  ASSERT_TRUE(page.press(*key));
  ASSERT_TRUE(page.wait_for("dialog", "Capture shortcut", PATIENCE)) << page.outline();
  ASSERT_TRUE(wait_for_active_window(*main_, PATIENCE));
  ASSERT_TRUE(tap("F8"));
  ASSERT_TRUE(app_->wait_for_log("Successfully updated shortcut 1 from '§' to 'F8'", PATIENCE)) << app_->log_text();
  ASSERT_TRUE(page.wait_for_gone("dialog", "Capture shortcut", PATIENCE));
  EXPECT_TRUE(page_text_lacks(page, "Shortcut failed", PATIENCE)) << page.outline();

  // Back to "§" with the dialog's "Section Key": refused, with the reason.
  key = wait_for_named(page, {"push button"}, {"F8", "Tap to change key"}, PATIENCE);
  ASSERT_TRUE(key) << page.outline();
  ASSERT_TRUE(page.press(*key));
  ASSERT_TRUE(page.wait_for("dialog", "Capture shortcut", PATIENCE)) << page.outline();
  auto section_key = wait_for_named(page, {"push button"}, {"§", "Section Key"}, PATIENCE);
  ASSERT_TRUE(section_key) << page.outline();
  ASSERT_TRUE(page.press(*section_key));
  ASSERT_TRUE(app_->wait_for_log("Command: update_shortcut(1, \"§\"", PATIENCE)) << app_->log_text();
  // The dialog stays open with the reason (WebKitGTK leaves the note's text
  // off the accessibility bus: the screenshot shows it).
  EXPECT_TRUE(page.wait_for("dialog", "Capture shortcut", PATIENCE));
  screenshot("web-ui-section-refused.png");
  EXPECT_EQ(app_->log_text().find("Successfully updated shortcut 1 from 'F8' to '§'"), std::string::npos);
  EXPECT_EQ(query_rows(dir_ / "data" / "quirn.db", "SELECT shortcut_str FROM shortcuts ORDER BY id"),
            (std::vector<std::string>{"F8", "Fn"}));
}

}  // namespace
}  // namespace quirn
