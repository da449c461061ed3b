// `quirn` starting on the test display: its log, the stored default shortcut,
// the two windows as the window manager sees them (never shown black), Ctrl+Q.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <thread>

#include "app/app_test_support.h"

namespace quirn {
namespace {

using namespace std::chrono_literals;
using namespace quirn::testing;

// Runs the app twice on one data folder: the first start finds it empty and has to store F6
// itself, the second has to find that row and add nothing. The steps depend on each other, so the
// second half only means something after the first has left its database behind.
TEST(DesktopStartup, FirstStartStoresF6ThenBothWindowsAndTheTrayAreSetUp) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  auto app = start_app(dir / "data", dir / "first.log");
  ASSERT_TRUE(app);
  // All three lines are waited for before the log is split into lines below, since the order
  // checks read one snapshot and a line arriving later would count as missing.
  ASSERT_TRUE(app->wait_for_log("Page loaded in window overlay", PATIENCE)) << app->log_text();
  ASSERT_TRUE(app->wait_for_log("Page loaded in window main", PATIENCE)) << app->log_text();
  ASSERT_TRUE(app->wait_for_log("Overlay window configured as floating panel", PATIENCE)) << app->log_text();

  auto lines = app->log_lines();
  // Each search begins at the index the previous one found, and a line that is not found gives -1.
  // The comparisons below therefore fail both for a missing line and for one logged too early. The
  // banner has to be at index 0, the very first line of the log.
  int banner = line_index(lines, "INFO quirn_lib: Starting Quirn_ I");
  int added = line_index(lines, "Added shortcut: F6 mode=transcribe (id: 1)", banner);
  int fallback = line_index(lines, "INFO quirn_lib: Using default shortcut: F6", added);
  int panel = line_index(lines, "INFO quirn_lib: Overlay window configured as floating panel", fallback);
  EXPECT_EQ(banner, 0) << app->log_text();
  EXPECT_GT(added, banner);
  EXPECT_GT(fallback, added);
  EXPECT_GT(panel, fallback);
  // Only F6 is stored here, which needs no special key listener. The test with a stored "§" checks
  // the opposite case.
  EXPECT_EQ(line_index(lines, "Special key listener initialized"), -1);
  // The audio system starts at start-up, not on the first press.
  EXPECT_TRUE(app->wait_for_log("Audio input ready", PATIENCE)) << app->log_text();

  // The main window: 540 x 450, centred on the 1280 x 800 screen, titled,
  // not resizable, shown.
  auto main_id = wait_for_app_window(app->pid(), "main", PATIENCE);
  ASSERT_TRUE(main_id);
  ASSERT_TRUE(wait_for_mapped(*main_id, true, PATIENCE));
  auto main = window_facts(*main_id);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->width, 540);
  EXPECT_EQ(main->height, 450);
  EXPECT_EQ(main->title, "Quirn");
  // The centre gives x = (1280 - 540) / 2 = 370 and y = (800 - 450) / 2 = 175. The 40 pixels of
  // tolerance leave room for a window manager's frame, so x may be 330 to 410 and y 135 to 215.
  EXPECT_NEAR(main->x, (1280 - 540) / 2, 40);
  EXPECT_NEAR(main->y, (800 - 450) / 2, 40);
  // Equal minimum and maximum size hints are how an X11 window tells the window manager it cannot
  // be resized. Both are optional, so they are checked before they are dereferenced.
  ASSERT_TRUE(main->min_size && main->max_size);
  EXPECT_EQ(*main->min_size, std::make_pair(540, 450));
  EXPECT_EQ(*main->max_size, std::make_pair(540, 450));

  // The overlay: created hidden, 260 x 80, undecorated, transparent, never
  // focused (checked once shown), no input area: clicks pass through.
  auto overlay_id = wait_for_app_window(app->pid(), "overlay", PATIENCE);
  ASSERT_TRUE(overlay_id);
  auto overlay = window_facts(*overlay_id);
  ASSERT_TRUE(overlay);
  EXPECT_FALSE(overlay->mapped);
  EXPECT_EQ(overlay->width, 260);
  EXPECT_EQ(overlay->height, 80);
  EXPECT_FALSE(overlay->decorated);
  // A depth of 32 means the window's visual has room for an alpha channel, which transparency
  // needs; an ordinary 24-bit window would be opaque.
  EXPECT_EQ(overlay->depth, 32);
  EXPECT_EQ(overlay->input_shape_rectangles, 0);

  save_screenshot(artifacts_dir() / "main-window-test-page.png", main->x, main->y, main->width, main->height);

  // The app is ended before its database is read and before a second process is started on the
  // same folder.
  app->terminate();
  auto db = dir / "data" / "quirn.db";
  EXPECT_EQ(query_rows(db, "SELECT shortcut_str, mode FROM shortcuts"), std::vector<std::string>{"F6|transcribe"});

  // A second start finds the stored shortcut and stores nothing.
  auto again = start_app(dir / "data", dir / "second.log");
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->wait_for_log("Overlay window configured as floating panel", PATIENCE)) << again->log_text();
  // One second is enough: the shortcuts are loaded before the overlay is configured, and that
  // later line has already been seen. For the same reason the two absence checks below cannot
  // simply be too early.
  EXPECT_TRUE(again->wait_for_log("INFO quirn_lib: Loaded 1 shortcuts from database", 1s)) << again->log_text();
  EXPECT_EQ(again->log_text().find("Added shortcut"), std::string::npos);
  EXPECT_EQ(again->log_text().find("Using default shortcut"), std::string::npos);
  again->terminate();
  EXPECT_EQ(query_rows(db, "SELECT shortcut_str, mode FROM shortcuts"), std::vector<std::string>{"F6|transcribe"});
}

TEST(DesktopStartup, TheBuiltInWebUiFillsTheMainWindow) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  auto app = start_app(dir / "data", dir / "app.log", {}, "");
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->wait_for_log("Page loaded in window main", PATIENCE)) << app->log_text();
  ASSERT_TRUE(app->wait_for_log("Page loaded in window overlay", PATIENCE)) << app->log_text();
  QUIRN_SKIP_WITHOUT_WEB_UI(*app);
  EXPECT_EQ(app->log_text().find("Page not found"), std::string::npos) << app->log_text();
  auto main_id = wait_for_app_window(app->pid(), "main", PATIENCE);
  ASSERT_TRUE(main_id);
  auto main = window_facts(*main_id);
  ASSERT_TRUE(main);
  // The page has drawn its first view: text and controls, not a blank fill.
  EXPECT_TRUE(wait_for_drawn(main->x, main->y, main->width, main->height, 16, PATIENCE));
  EXPECT_TRUE(save_screenshot(artifacts_dir() / "main-window-ui.png", main->x, main->y, main->width, main->height));
}

TEST(DesktopStartup, TheMainWindowIsNeverShownBlackWhileItsPageLoads) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  auto app = start_app(dir / "data", dir / "app.log", {}, "");
  ASSERT_TRUE(app);
  std::optional<uint64_t> main_id;
  auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  // Every frame from the window's first showing until its page is drawn:
  // none may be mostly black (no page painted, nothing under it).
  int frames = 0;
  double blackest = 0;
  bool first = true;
  while (std::chrono::steady_clock::now() < deadline) {
    // The window is looked up on every turn until it exists, without waiting for the page, so that
    // the earliest frames are sampled too. Once found, the id is kept, while the facts are read
    // afresh because mapping and position can change.
    if (!main_id) main_id = find_app_window(app->pid(), "main");
    auto facts = main_id ? window_facts(*main_id) : std::nullopt;
    if (!facts || !facts->mapped) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    auto pixels = pixels_in(facts->x, facts->y, facts->width, facts->height);
    // An empty capture is not counted as a frame, and it would make the division below one by
    // zero.
    if (pixels.empty()) continue;
    if (first)
      save_screenshot(artifacts_dir() / "main-window-first-frame.png", facts->x, facts->y, facts->width, facts->height);
    first = false;
    ++frames;
    // Only pixels that are exactly 0 count as black. Of 540 x 450 = 243000 pixels, 121500 black
    // ones give 0.5, which already fails the check after the loop.
    double black = static_cast<double>(std::count(pixels.begin(), pixels.end(), 0u)) / pixels.size();
    // The worst frame is kept, so a single black one fails the test even if all later frames are
    // drawn.
    blackest = std::max(blackest, black);
    // Both conditions are needed: the load can be logged before anything is painted, and a plain
    // fill has far fewer than 16 distinct colours.
    if (app->log_text().find("Page loaded in window main") != std::string::npos &&
        std::set<uint32_t>(pixels.begin(), pixels.end()).size() >= 16)
      break;
  }
  QUIRN_SKIP_WITHOUT_WEB_UI(*app);
  // With no frame sampled, blackest would still be 0 and the next check would pass without having
  // looked at anything.
  EXPECT_GT(frames, 0) << "the main window was never shown";
  EXPECT_LT(blackest, 0.5) << "a frame of the main window was " << blackest * 100 << " % black\n" << app->log_text();
}

TEST(DesktopStartup, AStoredSectionShortcutStartsTheSpecialKeyListenerBeforeTheOverlayIsStyled) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  {
    // This start creates the database with its tables and stores F6. The block closes before the
    // row is inserted by hand, so the next start loads two shortcuts, F6 and "§".
    auto first = start_app(dir / "data", dir / "first.log");
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->wait_for_log("Overlay window configured as floating panel", PATIENCE)) << first->log_text();
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "data" / "quirn.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO shortcuts (shortcut_str, mode, created_at) VALUES ('§', 'prompt_refine', 2)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  auto app = start_app(dir / "data", dir / "second.log");
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->wait_for_log("Overlay window configured as floating panel", PATIENCE)) << app->log_text();
  auto lines = app->log_lines();
  int loaded = line_index(lines, "INFO quirn_lib: Loaded 2 shortcuts from database");
  int listener = line_index(lines, "Special key listener initialized", loaded);
  int section = line_index(lines, "Section key listener enabled: true", listener);
  int panel = line_index(lines, "Overlay window configured as floating panel", section);
  EXPECT_GE(loaded, 0) << app->log_text();
  EXPECT_GT(listener, loaded);
  EXPECT_GT(section, listener);
  EXPECT_GT(panel, section);
  // A stored "§" switches on the section key alone; the Fn key listener must stay off.
  EXPECT_EQ(line_index(lines, "Fn key listener enabled"), -1);
}

TEST(DesktopStartup, CtrlQInTheMainWindowEndsTheProcessWithStatusZero) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  auto app = start_app(dir / "data", dir / "app.log");
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->wait_for_log("Page loaded in window main", PATIENCE)) << app->log_text();
  auto main_id = wait_for_app_window(app->pid(), "main", PATIENCE);
  ASSERT_TRUE(main_id);
  // Typed keys go to whichever window has the keyboard, so Ctrl+Q is sent only once the main
  // window is active.
  ASSERT_TRUE(wait_for_active_window(*main_id, PATIENCE));
  ASSERT_TRUE(tap_keys({"Control_L", "q"}));
  EXPECT_EQ(app->wait_exit(PATIENCE), std::optional<int>(0)) << app->log_text();
  EXPECT_NE(app->log_text().find("Quit shortcut pressed"), std::string::npos);
}

// Started from the desktop's menu nobody reads the terminal: a store that
// cannot be opened is shown in a window, and the start ends once the person
// has closed it.
TEST(DesktopStartup, AStoreThatCannotBeOpenedIsShownInAWindowAndTheStartEnds) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  // A folder in the place of the database file makes opening it fail, and the check at the end can
  // tell whether the app touched it.
  std::filesystem::create_directories(dir / "data" / "quirn.db");
  auto app = start_app(dir / "data", dir / "app.log");
  ASSERT_TRUE(app);
  ASSERT_TRUE(wait_for_error_dialog(*app, "start-failed.png"));
  EXPECT_NE(app->log_text().find("is a folder, not a database file: move it away and start Quirn again"),
            std::string::npos)
      << app->log_text();
  ASSERT_TRUE(tap_keys({"Return"}));  // the dialog's one button, "Close"
  // Status 1 marks a start that ended after telling the person why; a configuration that cannot be
  // built ends with 101 instead.
  EXPECT_EQ(app->wait_exit(PATIENCE), std::optional<int>(1)) << app->log_text();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data" / "quirn.db")) << "nothing was moved or removed";
}

TEST(DesktopStartup, AConfigurationThatCannotBeBuiltEndsWithStatus101) {
  QUIRN_SKIP_WITHOUT_DESKTOP();
  TempDir dir;
  // The folder named here is never created, and the process is expected to end by itself, with no
  // dialog to close.
  auto app = start_app(dir / "data", dir / "app.log", {"--pages-dir", (dir / "missing").string()}, "");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->wait_exit(PATIENCE), std::optional<int>(101)) << app->log_text();
  EXPECT_NE(app->log_text().find("The generated configuration failed during creation"), std::string::npos);
}

}  // namespace
}  // namespace quirn
