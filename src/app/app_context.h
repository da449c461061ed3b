// Everything the shell is configured with before its loop starts, fixed when
// Quirn is built: identity, the two windows, the pages, the window icon.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/version.h"
#include "platform/linux/gtk/gtk_shell.h"
#include "webview/page_source.h"

namespace quirn {

inline constexpr const char* PRODUCT_NAME = "Quirn";
inline constexpr const char* APP_IDENTIFIER = "com.quirn.quirn1";
inline constexpr const char* PACKAGE_NAME = "quirn";
inline constexpr const char* PACKAGE_DESCRIPTION = "Cross-platform AI dictation app with local Whisper transcription";
// The name the tray, its menu and the log banner show.
inline constexpr const char* DISPLAY_NAME = "Quirn_ I";

struct AppContext {
  std::vector<WindowSpec> windows;  // "main", then "overlay"
  std::vector<uint8_t> window_icon_png;
  std::shared_ptr<const PageSource> pages;
};

// "main": index.html, "Quirn", 540 x 450 centred, not resizable, decorated;
// "overlay": /overlay.html, 260 x 80 at 600, 12, hidden, undecorated,
// transparent, above other windows, out of the taskbar and pager, never
// focused.
std::vector<WindowSpec> app_windows();

// The context with the embedded pages, or with the pages of `pages_dir` (for
// tests). Fails when the window icon is not embedded or `pages_dir` is not a
// folder.
std::expected<AppContext, std::string> build_app_context(std::span<const EmbeddedPage> embedded,
                                                         const std::optional<std::filesystem::path>& pages_dir);

}  // namespace quirn
