/*
 * Decides whether a command sent by a page may run, and whether a URL may be handed to the opener.
 * check_access puts the origin, the window label and then the command name through fixed tables,
 * and answers with nothing when the command may go ahead or with a refusal message when not. It
 * sees no arguments, so granting "plugin:opener\|open_url" says nothing about the URL;
 * opener_may_open judges that separately. The tables are compile-time constants and no function
 * here keeps state, so the calls need no particular order.
 */
#include "app/access_authority.h"

#include <strings.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace quirn {
namespace {

// Labels are compared whole and with case, so "Main" or "main2" would be refused. A new window's
// label has to be added here before its pages can run a command.
constexpr std::array<std::string_view, 2> WINDOWS = {"main", "overlay"};
// Marks the commands that must be listed in ALLOWED. A name without this prefix is never looked up
// there.
constexpr std::string_view EXTENSION_PREFIX = "plugin:";

// The resolved grants: the default sets of the core modules, the window
// changes the pages use, the global-shortcut, permission, opener, process
// restart and updater operations. Everything else (process exit, opener
// open_path, creating or closing windows, ...) is refused.
constexpr std::array<std::string_view, 116> ALLOWED = {
    // app
    "plugin:app|version",
    "plugin:app|name",
    "plugin:app|shell_version",
    "plugin:app|identifier",
    "plugin:app|bundle_type",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    // event
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    // image
    "plugin:image|new",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|rgba",
    "plugin:image|size",
    // menu
    "plugin:menu|new",
    "plugin:menu|append",
    "plugin:menu|prepend",
    "plugin:menu|insert",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|items",
    "plugin:menu|get",
    "plugin:menu|popup",
    "plugin:menu|create_default",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|text",
    "plugin:menu|set_text",
    "plugin:menu|is_enabled",
    "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|is_checked",
    "plugin:menu|set_checked",
    "plugin:menu|set_icon",
    // path
    "plugin:path|resolve_directory",
    "plugin:path|resolve",
    "plugin:path|normalize",
    "plugin:path|join",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|basename",
    "plugin:path|is_absolute",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|new",
    "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_menu",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_title",
    "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_show_menu_on_left_click",
    // webview
    "plugin:webview|get_all_webviews",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:webview|internal_toggle_devtools",
    // window: queries
    "plugin:window|get_all_windows",
    "plugin:window|scale_factor",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|is_fullscreen",
    "plugin:window|is_minimized",
    "plugin:window|is_maximized",
    "plugin:window|is_focused",
    "plugin:window|is_decorated",
    "plugin:window|is_resizable",
    "plugin:window|is_maximizable",
    "plugin:window|is_minimizable",
    "plugin:window|is_closable",
    "plugin:window|is_visible",
    "plugin:window|is_enabled",
    "plugin:window|title",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point",
    "plugin:window|available_monitors",
    "plugin:window|cursor_position",
    "plugin:window|theme",
    "plugin:window|is_always_on_top",
    "plugin:window|internal_toggle_maximize",
    // window: changes
    "plugin:window|start_dragging",
    "plugin:window|show",
    "plugin:window|hide",
    "plugin:window|set_position",
    "plugin:window|set_size",
    "plugin:window|set_always_on_top",
    // global-shortcut
    "plugin:global-shortcut|register",
    "plugin:global-shortcut|unregister",
    "plugin:global-shortcut|is_registered",
    // macos-permissions
    "plugin:macos-permissions|check_accessibility_permission",
    "plugin:macos-permissions|request_accessibility_permission",
    "plugin:macos-permissions|check_full_disk_access_permission",
    "plugin:macos-permissions|request_full_disk_access_permission",
    "plugin:macos-permissions|check_screen_recording_permission",
    "plugin:macos-permissions|request_screen_recording_permission",
    "plugin:macos-permissions|check_microphone_permission",
    "plugin:macos-permissions|request_microphone_permission",
    "plugin:macos-permissions|check_camera_permission",
    "plugin:macos-permissions|request_camera_permission",
    "plugin:macos-permissions|check_input_monitoring_permission",
    "plugin:macos-permissions|request_input_monitoring_permission",
    // opener
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    // process
    "plugin:process|restart",
    // updater
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|install",
    "plugin:updater|download_and_install",
};

// Each entry carries its full delimiter, so "https:example" or "telephone:1" matches none of them.
// Write new entries with theirs too.
constexpr std::array<std::string_view, 4> OPENER_SCHEMES = {"http://", "https://", "mailto:", "tel:"};

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

// Makes caller-supplied text fit for a one-line message: at most 100 bytes are kept, and "..."
// marks a cut, so the result never exceeds 103 bytes.
std::string shown(std::string_view text) {
  std::string out;
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
  // count as below 0x20 and turn into '?'.
  for (char c : text.substr(0, 100)) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  if (text.size() > 100) out += "...";
  return out;
}

// An empty optional means allowed and a string means refused, so a caller testing the result for
// truth is testing for refusal.
std::optional<std::string> check_access(std::string_view command, std::string_view window_label,
                                        std::string_view origin) {
  // The origin must equal LOCAL_ORIGIN exactly. This comes before the prefix test, so even
  // commands without the prefix are refused to other origins.
  if (origin != LOCAL_ORIGIN)
    return fmt::format("{} not allowed: the page at {} is not one of Quirn's own pages", shown(command), shown(origin));
  if (std::find(WINDOWS.begin(), WINDOWS.end(), window_label) == WINDOWS.end())
    return fmt::format("{} not allowed: window \"{}\" is not one of Quirn's windows", shown(command),
                       shown(window_label));
  // Commands without the prefix need no grant beyond the origin and window checks above, so adding
  // one exposes it to both windows at once.
  if (!command.starts_with(EXTENSION_PREFIX)) return std::nullopt;
  // Matches the whole name: "plugin:window\|show" passes, while "plugin:process\|exit" is absent
  // and falls through to the refusal.
  if (std::find(ALLOWED.begin(), ALLOWED.end(), command) != ALLOWED.end()) return std::nullopt;
  return fmt::format("{} not allowed: the operation is not granted to Quirn's pages", shown(command));
}

// The span views the static table, so it stays valid for the whole run and nothing has to be
// freed.
std::span<const std::string_view> allowed_extension_operations() { return ALLOWED; }

// An empty URL passes the control-character test but matches no scheme, so the answer is false.
bool opener_may_open(std::string_view url) {
  // Looks at the whole URL, not just its start, so a tab or line break anywhere refuses it.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return false;
  return std::any_of(OPENER_SCHEMES.begin(), OPENER_SCHEMES.end(), [&](std::string_view scheme) {
    // Something must follow the scheme: "tel:" is 4 bytes against a 4-byte prefix and is refused,
    // while "tel:1" passes. What follows is not examined further.
    return starts_with_nocase(url, scheme) && url.size() > scheme.size();
  });
}

}  // namespace quirn
