/*
 * Adds the three event operations to the registry. Listening only checks the name and hands out a
 * number, and unlistening changes nothing here, because the callbacks live in the page script.
 * Emitting checks the name by the same rule, then passes the event to the shell.
 */
#include "app/extensions/event_extension.h"

#include <atomic>

#include "dispatch/command_registry.h"
#include "state/app_state.h"

namespace quirn {
namespace {

// Shared by all listen calls, whichever window makes them, so two listeners do not get the same
// id; the first gets 1.
std::atomic<int64_t> NEXT_LISTENER_ID{1};

// Event names as pages may use them: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  // isalnum is undefined for negative values, so each byte is made unsigned first.
  for (char ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '/' && ch != ':' && ch != '_') return false;
  return true;
}

}  // namespace

void register_event_extension(CommandRegistry& r) {
  r.add<std::string>("plugin:event|listen", CommandKind::Sync, {"event"},
                     [](CommandContext&, std::string event) -> Reply {
                       if (!valid_event_name(event)) return std::unexpected("Invalid event name: " + event);
                       return Json(NEXT_LISTENER_ID++);
                     });
  r.add<std::string, int64_t>("plugin:event|unlisten", CommandKind::Sync, {"event", "eventId"},
                              [](CommandContext&, std::string, int64_t) -> Reply { return Json(); });
  r.add<std::string, std::optional<Json>>("plugin:event|emit", CommandKind::Sync, {"event", "payload"},
                                          [](CommandContext& c, std::string event,
                                             std::optional<Json> payload) -> Reply {
                                            if (!valid_event_name(event))
                                              return std::unexpected("Invalid event name: " + event);
                                            // A call without a payload sends null.
                                            c.state.platform.shell->emit(event, payload.value_or(Json()));
                                            return Json();
                                          });
}

}  // namespace quirn
