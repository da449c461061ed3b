// Who may call what from the pages.
//
// Every request from a page is checked here before it reaches the dispatcher,
// with the calling window's label and the page's origin as the shell knows
// them (the page does not choose either). Quirn's own commands are accepted
// from the two windows "main" and "overlay" when their page is Quirn's own
// (origin "quirn://localhost"). Shell extension operations
// ("plugin:<extension>|<operation>") must also be in the fixed table of
// allowed operations. A page from any other origin gets nothing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quirn {

// The origin of the pages Quirn serves itself.
inline constexpr std::string_view LOCAL_ORIGIN = "quirn://localhost";

// Nothing when the call is allowed; otherwise the text the call is rejected with.
std::optional<std::string> check_access(std::string_view command, std::string_view window_label,
                                        std::string_view origin);

// Text from a page as a rejection or a log line shows it: its first 100 bytes,
// control characters as '?', "..." after a longer one.
std::string shown(std::string_view text);

// Every extension operation the pages may call, by full name
// ("plugin:window|start_dragging"), in a fixed order.
std::span<const std::string_view> allowed_extension_operations();

// True when "plugin:opener|open_url" may open `url`: an address of the form
// "http://...", "https://...", "mailto:..." or "tel:..." (scheme compared
// without case) without control characters.
bool opener_may_open(std::string_view url);

}  // namespace quirn
