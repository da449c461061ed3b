// The page side of the bridge: the user script injected at document start
// into each window's top frame, and the one way the shell calls into a page.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace quirn {

// The script message handler the pages post their requests to.
inline constexpr const char* BRIDGE_MESSAGE_HANDLER = "quirn";

// ui/bridge/page_bridge.js as the build embedded it: the page side of the
// protocol, shared with the browser tests. It is one function expression that
// takes the function carrying a request's JSON text out.
std::string_view page_bridge_source();

// The page bridge called with the message handler "quirn" as its carrier, so it
// defines window.__QUIRN__ = {invoke(cmd, args) -> Promise,
// listen(event, handler) -> Promise<unlisten>, receive(text)}: invoke posts
// {"id", "cmd", "args"} as JSON text to the handler and settles when receive()
// gets the reply with its id; listen asks "plugin:event|listen" for a listener
// id; receive() passes an event line's payload to the handlers listening for
// that event.
std::string_view bridge_user_script();

// `window.__QUIRN__.receive("<line as JSON text>")`: the line's JSON text is
// passed as one JSON-encoded string literal (non-ASCII escaped), so nothing
// from outside is ever spliced into the script as code.
std::string receive_call(const Json& line);

}  // namespace quirn
