// Which origin a page was loaded from, as the shell reports it with each
// message the page posts.
#pragma once

#include <string>
#include <string_view>

namespace quirn {

// "scheme://host[:port]" of an address; empty when it has none.
std::string origin_of(std::string_view uri);

}  // namespace quirn
