#include "commands/window.h"

#include <charconv>

#include "dispatch/command_registry.h"
#include "state/app_state.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::commands::window";

// Plain decimal, never an exponent, the fewest digits that read back as the
// same value (1 for 1.0, 0.85 for 0.85).
std::string plain_decimal(double value) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buffer, end);
}
}  // namespace

void register_window_commands(CommandRegistry& r) {
  r.add<double>("set_window_alpha", CommandKind::Async, {"alpha"}, [](CommandContext& c, double alpha) -> Reply {
    log_command(TARGET, "Command: set_window_alpha({})", plain_decimal(alpha));
    auto window = c.state.platform.shell->window_by_label("main");
    if (!window) return std::unexpected("Main window not found");
    return reply_from(window->set_alpha(alpha));
  });

  r.add<Byte, Byte, Byte, Byte>("set_window_opacity", CommandKind::Async, {"r", "g", "b", "a"},
                                [](CommandContext& c, Byte r, Byte g, Byte b, Byte a) -> Reply {
                                  log_command(TARGET, "Command: set_window_opacity rgba({},{},{},{})", r.value, g.value,
                                              b.value, a.value);
                                  auto window = c.state.platform.shell->window_by_label("main");
                                  if (!window) return std::unexpected("Main window not found");
                                  if (auto set = window->set_background_color(r.value, g.value, b.value, a.value); !set)
                                    return std::unexpected("Failed to set background color: " + set.error());
                                  return Json();
                                });
}

}  // namespace quirn
