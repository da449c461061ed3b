// The backend side of the pages' bridge: reads each request a page posts,
// checks it against the access rules with the window's label and the page's
// origin as the shell knows them, hands it to the command dispatcher and
// sends the reply back to that window; events go to every window.
//
// Threads: handle_message is called on the desktop's main thread and never
// waits, nor reads the request: each message is handed as it came, in arrival
// order, to one command thread of the bridge's own, which reads it, checks it
// and runs it (synchronous commands run there in that order, asynchronous
// ones are passed on to the task pool from there). Replies and events may be
// sent from any thread; `deliver` must hand them to the main loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/access_authority.h"
#include "core/executor.h"
#include "core/json.h"

namespace quirn {

class CommandRegistry;

// nullopt: allowed; else the text that rejects the request.
using AccessCheck = std::function<std::optional<std::string>(std::string_view command, std::string_view window,
                                                             std::string_view origin)>;
// Sends one line ({"id", "ok"/"error"} or {"event", "payload"}) to a window.
using PageDelivery = std::function<void(const std::string& window, const Json& line)>;

// The origin of Quirn's own pages.
inline constexpr std::string_view PAGE_ORIGIN = LOCAL_ORIGIN;

class PageBridge {
 public:
  PageBridge(CommandRegistry& registry, Executor& command_thread, AccessCheck check, PageDelivery deliver,
             std::vector<std::string> windows = {"main", "overlay"});

  // One message posted to the handler "quirn" by the page in `window`, whose
  // origin is `origin`. A page from another origin gets no answer at all;
  // every other message gets one answer, under the id it gave when that can
  // be read (see read_request_line).
  void handle_message(std::string text, const std::string& window, const std::string& origin);

  // Sends the event to every window.
  void emit(const std::string& event, const Json& payload);

 private:
  CommandRegistry& registry_;
  Executor& command_thread_;
  AccessCheck check_;
  PageDelivery deliver_;
  std::vector<std::string> windows_;
};

}  // namespace quirn
