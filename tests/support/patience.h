// How long a test waits for something that should happen: a log line, a
// window, a page's text, a reply, a helper program's exit.
#pragma once

#include <chrono>

namespace quirn::testing {

// Every wait ends as soon as its condition holds, so only a hung program
// meets this bound. It is long because a machine whose processors are shared
// (two busy cores, a host that lends its CPUs elsewhere) has been seen to
// hold a starting program still for more than a minute.
inline constexpr std::chrono::seconds PATIENCE{180};

}  // namespace quirn::testing
