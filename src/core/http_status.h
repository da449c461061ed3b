// HTTP status codes as error texts show them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirn {

// The standard reason phrase ("Not Found" for 404), or nothing for a code
// without one.
std::optional<std::string_view> http_reason_phrase(long status);

// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string http_status_text(long status);

}  // namespace quirn
