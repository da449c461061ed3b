// Looks at another process's windows the way a window manager or a user
// would: found by _NET_WM_PID and WM_WINDOW_ROLE, their geometry, hints,
// state and input shape; screenshots of screen areas; keys typed through
// XTest.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quirn::testing {

struct WindowFacts {
  uint64_t id = 0;
  bool mapped = false;
  int x = 0, y = 0;  // root coordinates of the client area
  int width = 0, height = 0;
  int depth = 0;
  std::string title;                                      // _NET_WM_NAME
  std::optional<std::pair<int, int>> min_size, max_size;  // WM_NORMAL_HINTS
  std::optional<bool> accepts_input;                      // WM_HINTS input
  bool decorated = true;                                  // _MOTIF_WM_HINTS
  std::vector<std::string> net_wm_state;                  // atom names
  std::vector<std::string> window_type;                   // _NET_WM_WINDOW_TYPE atom names
  int input_shape_rectangles = -1;                        // -1: no shape extension
};

// The top-level client window of `pid` whose WM_WINDOW_ROLE is `role` (empty:
// one without a role, as most programs' windows are).
std::optional<uint64_t> find_app_window(pid_t pid, const std::string& role);
// Every window of `pid` (by _NET_WM_PID), whatever its role.
std::vector<uint64_t> app_windows(pid_t pid);
// Waits until find_app_window finds it.
std::optional<uint64_t> wait_for_app_window(pid_t pid, const std::string& role, std::chrono::milliseconds timeout);
std::optional<WindowFacts> window_facts(uint64_t id);
// The shown popup menu of `pid` (_NET_WM_WINDOW_TYPE_POPUP_MENU or
// _DROPDOWN_MENU), waiting for it.
std::optional<WindowFacts> wait_for_popup_menu(pid_t pid, std::chrono::milliseconds timeout);
// Waits until the window's map state is `mapped`.
bool wait_for_mapped(uint64_t id, bool mapped, std::chrono::milliseconds timeout);
bool has_state(const WindowFacts& facts, const std::string& atom);

// Whether window `a` is shown above window `b` (their top-level windows, a
// window manager's frames included, in the root's stacking order).
bool stacked_above(uint64_t a, uint64_t b);

// Asks the window to close as its close button does (WM_DELETE_WINDOW).
bool request_close(uint64_t id);

// Saves a screenshot of the root window's area as a PNG file.
bool save_screenshot(const std::filesystem::path& path, int x, int y, int width, int height);
// The RGB pixels (0xRRGGBB) of a root window area, row by row.
std::vector<uint32_t> pixels_in(int x, int y, int width, int height);
// Waits until a root window area shows at least `colours` different colours
// (a drawn page or menu, not a blank fill); false on time-out.
bool wait_for_drawn(int x, int y, int width, int height, size_t colours, std::chrono::milliseconds timeout);

// XTest: presses (down) or releases a key by keysym name ("F6", "q", "Control_L").
bool send_key(const std::string& keysym, bool down);
// Presses and releases the combination, modifiers first ("Control_L", "q").
bool tap_keys(const std::vector<std::string>& keysyms);
// Clicks a pointer button at root coordinates.
bool click_at(int x, int y, int button = 1);

// Where tests put their screenshots: $QUIRN_TEST_ARTIFACTS, else
// test-artifacts/ in the working directory; created on first use.
std::filesystem::path artifacts_dir();

}  // namespace quirn::testing
