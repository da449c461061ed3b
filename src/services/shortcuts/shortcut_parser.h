// What a shortcut text such as "Cmd+Shift+K", "F6", "Fn" or "§" means.
//
// A text is parts separated by "+", each trimmed of white space. A part whose
// lower-cased form is "cmd", "command", "super", "meta", "ctrl", "control",
// "alt", "option" or "shift" is a modifier word; any other part names a key.
// Stateless: any thread may call these functions.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hotkey.h"
#include "services/shortcuts/shortcut_validation_error.h"

namespace quirn {

// The combination the global hotkey service takes. The last key named wins.
// Errors: "Unknown key: <part lower-cased>", "No key specified in shortcut".
std::expected<Hotkey, std::string> parse_shortcut(std::string_view text);

// The rules a user-chosen shortcut must meet: at most three parts; without a
// modifier, every key named must be one that may stand alone (F1-F24, Home,
// End, PageUp, PageDown, Insert, Pause, ScrollLock, NumLock, Fn/Globe, §);
// not a combination the system reserves. Key names are not checked here.
std::expected<void, ShortcutValidationError> validate_shortcut(std::string_view text);

// The canonical text: modifiers as "Alt", "Cmd", "Ctrl", "Shift" in that
// order (duplicates kept), then the last key upper-cased ("fn" and "globe"
// written "Fn"), joined by "+". Never fails.
std::string normalize_shortcut(std::string_view text);

// A Fn/Globe shortcut: the whole text upper-cased is "FN" or "GLOBE" or
// contains "+FN", "FN+", "+GLOBE" or "GLOBE+".
bool is_fn_shortcut(std::string_view text);

// A "§" shortcut: the trimmed text is "§", "SECTION" or "INTLBACKSLASH"
// (upper-cased). "Cmd+§" is an ordinary shortcut.
bool is_section_shortcut(std::string_view text);

// Served by the special-key listener rather than the global hotkey service.
inline bool is_special_shortcut(std::string_view text) { return is_fn_shortcut(text) || is_section_shortcut(text); }

}  // namespace quirn
