// Unicode-aware text helpers (ICU underneath). All strings are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quirn::text {

// Removes leading and trailing Unicode whitespace (White_Space property).
std::string trim(std::string_view s);

// Full Unicode case mapping (ß -> SS, etc.), locale-independent.
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

// Splits at runs of Unicode whitespace; leading/trailing whitespace yields
// nothing, so "  a  b " gives {"a", "b"}.
std::vector<std::string_view> split_whitespace(std::string_view s);
size_t count_words(std::string_view s);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string repair_utf8(std::string_view s);

// Number of Unicode code points (invalid bytes count one each).
size_t char_count(std::string_view s);

}  // namespace quirn::text
