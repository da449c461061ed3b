// A whole dictation in the app: a private PulseAudio whose null sink's monitor
// is the default source, a generated speech model, a test window with the
// focus. XTest holds F6 while spoken words play into the sink; on release the
// text is pasted into the test window and kept in the history.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "app/app_test_support.h"
#include "fixtures/whisper_model_file.h"
#include "platform/linux/child_process.h"
#include "support/accessible_tree.h"
#include "support/pulse_server.h"
#include "support/status_notifier_watcher.h"
#include "support/xembed_tray.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;
using namespace quirn::testing;

// Pixels of the tray icon drawn in the recording red (255, 59, 48).
int red_pixels(XembedTray& tray) {
  auto [x, y] = tray.icon_centre(0);
  int red = 0;
  for (uint32_t p : pixels_in(x - 11, y - 11, 22, 22))
    if ((p >> 16) > 200 && ((p >> 8) & 0xff) < 100 && (p & 0xff) < 100) ++red;
  return red;
}

// Waits until the tray icon shows (or no longer shows) the recording red.
bool wait_for_red(XembedTray& tray, bool red) {
  auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (std::chrono::steady_clock::now() < deadline) {
    if ((red_pixels(tray) > 10) == red) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// What every dictation here needs: a private PulseAudio, spoken words in a WAV
// file and a speech model that writes them.
class DesktopDictation : public ::testing::Test {
 protected:
  void SetUp() override {
    QUIRN_SKIP_WITHOUT_DESKTOP();
    std::string why_not;
    pulse_ = PulseServer::start(why_not);
    if (!pulse_) GTEST_SKIP() << why_not;
    // A microphone answers at once; an idle null sink's monitor only at the
    // end of its 2 s block.
    ASSERT_TRUE(pulse_->play_silence());
    auto spoken = run_child({"espeak-ng", "-w", speech_.string(), "Quirn hears you"}, "", PATIENCE);
    if (!spoken || !spoken->succeeded()) GTEST_SKIP() << "espeak-ng is not available";
    write_scripted_whisper_model(dir_ / "speech-model.bin", {.words = {"Quirn", "hears", "you."}});
  }

  // The app on this data folder and speech model, with `pages` ("" for the
  // web UI built into it).
  std::unique_ptr<AppProcess> start(const std::string& pages) {
    return start_app(dir_ / "data", dir_ / "app.log", {"--speech-model", (dir_ / "speech-model.bin").string()}, pages);
  }

  // The app with its shortcut registered and its overlay made, and a window
  // of the test's own that has the focus: where a dictation's text arrives.
  struct Ready {
    std::unique_ptr<AppProcess> app;
    uint64_t overlay_id = 0;
    std::unique_ptr<TestWindow> target;
  };
  void start_with_focused_target(Ready& ready) {
    ready.app = start("dictation_pages");
    ASSERT_TRUE(ready.app);
    ASSERT_TRUE(ready.app->wait_for_log("Initialized 1 global shortcuts", PATIENCE)) << ready.app->log_text();
    auto overlay_id = wait_for_app_window(ready.app->pid(), "overlay", PATIENCE);
    ASSERT_TRUE(overlay_id);
    ready.overlay_id = *overlay_id;
    ready.target = TestWindow::create("quirn-target", "QuirnTarget", "Dictation target");
    ASSERT_TRUE(ready.target);
    ASSERT_TRUE(ready.target->focus(PATIENCE));
  }

  // Plays the spoken words into the microphone.
  void speak() {
    auto played = run_child({"paplay", "--device=quirn_test", speech_.string()}, "", PATIENCE);
    EXPECT_TRUE(played && played->succeeded()) << (played ? played->failure_text() : played.error().detail);
  }

  TempDir dir_;
  std::filesystem::path speech_ = dir_ / "speech.wav";
  std::unique_ptr<PulseServer> pulse_;
};

TEST_F(DesktopDictation, HoldingF6DictatesIntoTheFocusedWindow) {
  auto tray = XembedTray::start();  // none when the display has a tray already
  Ready ready;
  ASSERT_NO_FATAL_FAILURE(start_with_focused_target(ready));
  auto& app = ready.app;
  auto& target = ready.target;
  const uint64_t overlay_id = ready.overlay_id;

  // With a StatusNotifier host the indicator shows there, not in this tray.
  bool tray_docked = tray && !status_notifier_watcher_present();
  if (tray_docked) ASSERT_TRUE(tray->wait_for_icons(1, PATIENCE)) << ready.app->log_text();
  if (tray_docked) EXPECT_TRUE(wait_for_red(*tray, false));

  auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(send_key("F6", true));
  EXPECT_TRUE(wait_for_mapped(overlay_id, true, PATIENCE)) << app->log_text();
  if (tray_docked) EXPECT_TRUE(wait_for_red(*tray, true)) << "the tray shows the recording image";
  auto shown = window_facts(overlay_id);
  ASSERT_TRUE(shown);
  // Shown as a floating panel: above other windows, out of the taskbar and
  // pager, never focused, clicks pass through; the focus stays in the target.
  EXPECT_TRUE(has_state(*shown, "_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(has_state(*shown, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(has_state(*shown, "_NET_WM_STATE_SKIP_PAGER"));
  EXPECT_EQ(shown->input_shape_rectangles, 0);
  EXPECT_EQ(shown->accepts_input, std::optional<bool>(false));
  EXPECT_EQ(target->active_window(), target->id());
  // Placed at the bottom centre of the 1280 x 800 screen.
  EXPECT_EQ(shown->x, (1280 - 220) / 2);
  EXPECT_EQ(shown->y, 800 - 130);
  save_screenshot(artifacts_dir() / "overlay-recording.png", shown->x, shown->y, shown->width, shown->height);

  speak();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(send_key("F6", false));
  double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();

  auto paste = target->wait_for_v_key(PATIENCE);
  ASSERT_TRUE(paste) << app->log_text();
  EXPECT_EQ(target->read_clipboard(PATIENCE), std::optional<std::string>("Quirn hears you."));
  EXPECT_TRUE(wait_for_mapped(overlay_id, false, PATIENCE));
  ASSERT_TRUE(app->wait_for_log("Added transcription:", PATIENCE)) << app->log_text();
  // The recording holds the whole time F6 was down, from the press on.
  auto log = app->log_text();
  unsigned long samples = 0, rate = 0;
  bool found = false;
  for (auto at = log.find("Captured "); !found && at != std::string::npos; at = log.find("Captured ", at + 1))
    found = std::sscanf(log.c_str() + at, "Captured %lu samples at %lu Hz", &samples, &rate) == 2;
  ASSERT_TRUE(found) << log;
  EXPECT_GE(static_cast<double>(samples) / static_cast<double>(rate), 0.9 * held) << "held " << held << " s\n" << log;
  EXPECT_EQ(query_rows(dir_ / "data" / "quirn.db", "SELECT text, mode FROM transcriptions"),
            std::vector<std::string>{"Quirn hears you.|transcribe"});

  // The tray went to its recording form and back.
  auto lines = app->log_lines();
  int recording = line_index(lines, "Tray icon title: Quirn_ I - Recording...");
  int idle = line_index(lines, "Tray icon title: Quirn_ I", recording + 1);
  EXPECT_GE(recording, 0) << app->log_text();
  EXPECT_GT(idle, recording);
  if (!tray_docked) return;
  EXPECT_TRUE(wait_for_red(*tray, false)) << "the tray shows the idle image again";

  // "Quit Quirn_ I" ends the process at once with status 0, also during a
  // dictation. (While F6 is down its key grab holds the keyboard, so no menu
  // can open; the user quits once it is released, as the dictation is
  // processed.)
  ASSERT_TRUE(send_key("F6", true));
  ASSERT_TRUE(wait_for_mapped(overlay_id, true, PATIENCE)) << app->log_text();
  ASSERT_TRUE(send_key("F6", false));
  auto [x, y] = tray->icon_centre(0);
  ASSERT_TRUE(click_at(x, y));
  auto menu = wait_for_popup_menu(app->pid(), PATIENCE);
  ASSERT_TRUE(menu);
  ASSERT_TRUE(click_at(menu->x + menu->width / 2, menu->y + menu->height - 14));  // the last item
  EXPECT_EQ(app->wait_exit(PATIENCE), std::optional<int>(0)) << app->log_text();
  EXPECT_NE(app->log_text().find("Quit menu item clicked"), std::string::npos);
}

// A microphone that delivers nothing (the default source a pipe nobody writes
// to): the hold ends in the error state with the reason, and the next hold,
// on a working microphone, dictates as usual.
TEST_F(DesktopDictation, ASilentMicrophoneEndsInAnErrorAndTheNextHoldDictates) {
  ASSERT_TRUE(pulse_->add_silent_source("silent"));
  ASSERT_TRUE(pulse_->set_default_source("silent"));
  Ready ready;
  ASSERT_NO_FATAL_FAILURE(start_with_focused_target(ready));
  auto& app = ready.app;
  auto& target = ready.target;
  const uint64_t overlay_id = ready.overlay_id;

  ASSERT_TRUE(send_key("F6", true));
  ASSERT_TRUE(wait_for_mapped(overlay_id, true, PATIENCE)) << app->log_text();
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(send_key("F6", false));
  auto released = std::chrono::steady_clock::now();
  ASSERT_TRUE(app->wait_for_log("Recording pipeline failed: The microphone delivered 0.0 s of audio for a", PATIENCE))
      << app->log_text();
  std::cout << "release to the error: "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count() << " s\n";
  EXPECT_TRUE(app->wait_for_log("check the input device in Settings", 1s));
  EXPECT_TRUE(wait_for_mapped(overlay_id, false, PATIENCE));

  ASSERT_TRUE(pulse_->set_default_source(PulseServer::MONITOR));
  ASSERT_TRUE(send_key("F6", true));
  ASSERT_TRUE(wait_for_mapped(overlay_id, true, PATIENCE)) << app->log_text();
  speak();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(send_key("F6", false));
  ASSERT_TRUE(target->wait_for_v_key(PATIENCE)) << app->log_text();
  EXPECT_EQ(target->read_clipboard(PATIENCE), std::optional<std::string>("Quirn hears you."));
  EXPECT_EQ(query_rows(dir_ / "data" / "quirn.db", "SELECT text FROM transcriptions"),
            std::vector<std::string>{"Quirn hears you."});
}

// The overlay over a focused full-screen window under a framing window
// manager without a compositor: shown on top, cut to its chip (the window
// below shows around it), and a click on it reaches the window below.
TEST_F(DesktopDictation, TheOverlayShowsOverAFullScreenWindowAndLetsClicksThrough) {
  auto app = start("dictation_pages");
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->wait_for_log("Initialized 1 global shortcuts", PATIENCE)) << app->log_text();
  auto overlay_id = wait_for_app_window(app->pid(), "overlay", PATIENCE);
  ASSERT_TRUE(overlay_id);
  auto below = TestWindow::create("quirn-fullscreen", "QuirnFullscreen", "Full-screen program");
  ASSERT_TRUE(below);
  ASSERT_TRUE(below->set_fullscreen(PATIENCE));
  ASSERT_TRUE(below->focus(PATIENCE));

  ASSERT_TRUE(send_key("F6", true));
  ASSERT_TRUE(wait_for_mapped(*overlay_id, true, PATIENCE)) << app->log_text();
  auto shown = window_facts(*overlay_id);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(stacked_above(*overlay_id, below->id()));
  EXPECT_EQ(below->active_window(), below->id());
  ASSERT_TRUE(wait_for_drawn(shown->x, shown->y, shown->width, shown->height, 4, PATIENCE));
  std::this_thread::sleep_for(500ms);
  save_screenshot(artifacts_dir() / "overlay-no-compositor.png", shown->x - 20, shown->y - 20, shown->width + 40,
                  shown->height + 40);
  if (app->log_text().find("No compositor: window overlay is shaped to its chip") != std::string::npos) {
    // The window's corners are the full-screen window's white, not a black box.
    for (auto [x, y] :
         {std::pair{shown->x + 2, shown->y + 2}, {shown->x + shown->width - 3, shown->y + shown->height - 3}})
      EXPECT_EQ(pixels_in(x, y, 1, 1), std::vector<uint32_t>{0xffffff}) << x << "," << y;
  }

  // A click in the middle of the chip.
  ASSERT_TRUE(click_at(shown->x + shown->width / 2, shown->y + shown->height / 2));
  auto clicked = below->wait_for_click(PATIENCE);
  ASSERT_TRUE(clicked) << "the overlay took the click";
  EXPECT_EQ(*clicked, std::pair(shown->x + shown->width / 2, shown->y + shown->height / 2));
  ASSERT_TRUE(send_key("F6", false));
  EXPECT_TRUE(wait_for_mapped(*overlay_id, false, PATIENCE));
}

// xterm binds no Ctrl+Shift+V: the text goes to the PRIMARY selection and is
// pasted with Shift+Insert, and the key typed next reaches the shell as it is.
TEST_F(DesktopDictation, IntoXtermTheTextArrivesAndTheNextKeyIsNotSwallowed) {
  if (!std::filesystem::exists("/usr/bin/xterm")) GTEST_SKIP() << "xterm is not installed";
  auto app = start("dictation_pages");
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->wait_for_log("Initialized 1 global shortcuts", PATIENCE)) << app->log_text();

  // The shell in xterm writes the line it reads to a file.
  auto received = dir_ / "received.txt";
  AppProcess::Options options;
  options.binary = "/usr/bin/xterm";
  options.args = {
      "-geometry",      "80x10+100+100", "-e", "sh", "-c", "IFS= read -r line; printf '%s' \"$line\" > \"$0\"",
      received.string()};
  options.log_file = dir_ / "xterm.log";
  auto xterm = AppProcess::start(options);
  ASSERT_TRUE(xterm) << xterm.error();
  auto window = wait_for_app_window((*xterm)->pid(), "", PATIENCE);
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_active_window(*window, PATIENCE));
  std::this_thread::sleep_for(300ms);  // the shell is reading

  ASSERT_TRUE(send_key("F6", true));
  speak();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(send_key("F6", false));
  ASSERT_TRUE(app->wait_for_log("Auto-paste successful", PATIENCE)) << app->log_text();
  std::this_thread::sleep_for(300ms);
  tap_keys({"Return"});
  EXPECT_EQ((*xterm)->wait_exit(PATIENCE), std::optional<int>(0));
  std::ifstream in(received);
  std::string line((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(line, "Quirn hears you.") << app->log_text();
}

// The same dictation as the user sees it in the app's own web UI: onboarding
// ends with "Get started", and after the paste the entry is read from the Home
// view the way a screen reader reads it.
TEST_F(DesktopDictation, TheDictationShowsInTheAppsHomeView) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no D-Bus session bus for the accessibility bus";
  auto app = start("");
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->wait_for_log("Page loaded in window main", PATIENCE)) << app->log_text();
  QUIRN_SKIP_WITHOUT_WEB_UI(*app);
  auto page = AccessibleApp::find(app->pid(), PATIENCE);
  ASSERT_TRUE(page) << page.error();

  // A fresh data folder: the About splash closes by itself, onboarding waits
  // for "Get started", and only then are the shortcuts registered.
  ASSERT_TRUE(page->wait_for("dialog", "Welcome to Quirn", PATIENCE)) << page->outline();
  EXPECT_TRUE(page->wait_for_gone("push button", "Continue", PATIENCE)) << "the About splash closes by itself";
  EXPECT_EQ(app->log_text().find("Initialized 1 global shortcuts"), std::string::npos);
  auto get_started = page->wait_for("push button", "Get started", PATIENCE);
  ASSERT_TRUE(get_started);
  ASSERT_TRUE(page->press(*get_started));
  ASSERT_TRUE(app->wait_for_log("Initialized 1 global shortcuts", PATIENCE)) << app->log_text();
  EXPECT_TRUE(page->wait_for_gone("dialog", "Welcome to Quirn", PATIENCE));
  EXPECT_TRUE(page->wait_for_text("paragraph", "Hold F6 to record", PATIENCE)) << "the empty Home names the shortcut";

  auto target = TestWindow::create("quirn-target", "QuirnTarget", "Dictation target");
  ASSERT_TRUE(target);
  ASSERT_TRUE(target->focus(PATIENCE));
  auto overlay_id = wait_for_app_window(app->pid(), "overlay", PATIENCE);
  ASSERT_TRUE(overlay_id);
  ASSERT_TRUE(send_key("F6", true));
  EXPECT_TRUE(wait_for_mapped(*overlay_id, true, PATIENCE)) << app->log_text();
  if (auto chip = window_facts(*overlay_id)) {
    std::this_thread::sleep_for(500ms);  // the chip's entrance
    save_screenshot(artifacts_dir() / "overlay-chip-ui.png", chip->x, chip->y, chip->width, chip->height);
  }
  speak();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(send_key("F6", false));
  ASSERT_TRUE(target->wait_for_v_key(PATIENCE)) << app->log_text();
  EXPECT_EQ(target->read_clipboard(PATIENCE), std::optional<std::string>("Quirn hears you."));

  // Home lists the entry under the day group "Today" (read in the capitals it
  // is shown in), in place of the empty state.
  auto entry = page->wait_for_text("paragraph", "Quirn hears you.", PATIENCE);
  ASSERT_TRUE(entry) << app->log_text();
  std::string heard = page->text();
  EXPECT_NE(heard.find("TODAY\nQuirn hears you."), std::string::npos) << heard;
  EXPECT_EQ(heard.find("No transcriptions yet"), std::string::npos) << heard;

  // The main window, uncovered, as the user sees it.
  target->destroy();
  auto main_id = find_app_window(app->pid(), "main");
  ASSERT_TRUE(main_id);
  std::this_thread::sleep_for(500ms);
  auto main = window_facts(*main_id);
  ASSERT_TRUE(main);
  EXPECT_TRUE(
      save_screenshot(artifacts_dir() / "home-after-dictation.png", main->x, main->y, main->width, main->height));
}

}  // namespace
}  // namespace quirn
