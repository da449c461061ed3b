#include "commands/injection.h"

#include <chrono>

#include "lib/command_registry.h"
#include "state/app_state.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::injection";
// Lets the re-activated application take the focus before the text arrives.
constexpr std::chrono::milliseconds FOCUS_SETTLE{200};

// Brings the remembered window back (its failure is not the caller's
// concern), waits, then runs `inject`.
template <typename Inject>
Reply deliver(CommandContext& c, Inject inject) {
  (void)c.state.focus->focus_target_window();
  c.state.sleeper.sleep_for(FOCUS_SETTLE);
  auto done = inject();
  if (!done) return std::unexpected("Failed to inject text: " + done.error());
  return Json();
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
  r.add<std::string>("inject_text", CommandKind::Async, {"text"}, [](CommandContext& c, std::string text) -> Reply {
    log_command(TARGET, "Command: inject_text(\"{}\")", text);
    return deliver(c, [&] { return c.state.injector->inject_text(text); });
  }, Lane::Slow);
  r.add<std::string>("inject_text_via_clipboard", CommandKind::Async, {"text"},
                     [](CommandContext& c, std::string text) -> Reply {
                       log_command(TARGET, "Command: inject_text_via_clipboard(\"{}\")", text);
                       return deliver(c, [&] { return c.state.injector->inject_via_clipboard(text); });
                     },
                     Lane::Slow);
}

}  // namespace quirn
