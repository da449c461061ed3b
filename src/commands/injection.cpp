#include "commands/injection.h"

#include <chrono>

#include "dispatch/app_runtime.h"
#include "dispatch/command_registry.h"
#include "state/app_state.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::injection";
// Lets the re-activated application take the focus before the text arrives.
constexpr std::chrono::milliseconds FOCUS_SETTLE{200};

// Brings the remembered window back (its failure is not the caller's
// concern), waits on the timer queue (no worker is held meanwhile), then
// runs `inject` on the delivery lane and answers.
void deliver(CommandContext& c, const Responder& respond, std::function<std::expected<void, std::string>()> inject) {
  (void)c.state.focus->focus_target_window();
  Executor& delivery_lane = c.runtime.delivery_lane();
  c.runtime.timers().schedule(FOCUS_SETTLE, [&delivery_lane, respond, inject = std::move(inject)]() mutable {
    delivery_lane.post([respond, inject = std::move(inject)] {
      auto done = inject();
      respond(done ? Reply(Json()) : Reply(std::unexpected("Failed to inject text: " + done.error())));
    });
  });
}

// inject_text and inject_text_via_clipboard: the same steps around a different
// injection.
void add_injection(CommandRegistry& r, const char* name,
                   std::expected<void, std::string> (TextInjector::*inject)(std::string_view)) {
  r.add_deferred<std::string>(
      name, {"text"},
      [name, inject](CommandContext& c, Responder respond, std::string text) {
        log_command(TARGET, "Command: {}(\"{}\")", name, text);
        TextInjector& injector = *c.state.injector;
        deliver(c, respond, [&injector, inject, text] { return (injector.*inject)(text); });
      },
      Lane::Delivery);
}

}  // namespace

void register_injection_commands(CommandRegistry& r) {
  r.add<>("capture_focus", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: capture_focus");
    return reply_from(c.state.focus->capture_pre_recording_focus());
  });
  r.add<>("get_target_window", CommandKind::Async, {},
          [](CommandContext& c) -> Reply { return Json(c.state.focus->get_target_window()); });
  r.add<>("clear_focus", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    c.state.focus->clear();
    return Json();
  });
  add_injection(r, "inject_text", &TextInjector::inject_text);
  add_injection(r, "inject_text_via_clipboard", &TextInjector::inject_via_clipboard);
}

}  // namespace quirn
