#include "commands/permissions.h"

#include <array>
#include <string>
#include <vector>

#include "dispatch/command_registry.h"
#include "state/app_state.h"

namespace quirn {
namespace {

// These commands belong to the injection module's log target.
constexpr const char* TARGET = "quirn_lib::commands::injection";

// The desktop's sound settings, first found first. X11 has no privacy panes:
// the microphone pane becomes the sound settings, where the input is chosen.
const std::array<std::vector<std::string>, 2> SOUND_SETTINGS = {{
    {"gnome-control-center", "sound"},
    {"pavucontrol"},
}};

Reply open_sound_settings(CommandContext& c) {
  auto& launcher = *c.state.platform.launcher;
  for (const auto& argv : SOUND_SETTINGS) {
    if (!launcher.is_installed(argv.front())) continue;
    auto started = launcher.start(argv);
    if (!started) return std::unexpected(started.error());
    return Json();
  }
  // Answering null here would tell the page a window opened when nothing did.
  constexpr const char* MISSING = "No sound settings program found (looked for gnome-control-center and pavucontrol)";
  QLOG_WARN(TARGET, "{}", MISSING);
  return std::unexpected(MISSING);
}

}  // namespace

void register_permission_commands(CommandRegistry& r) {
  // Accessibility and input monitoring have no settings on X11: every client
  // may send and read keys, so there is nothing to open.
  r.add<>("open_accessibility_settings", CommandKind::Async, {}, [](CommandContext&) -> Reply {
    log_command(TARGET, "Command: open_accessibility_settings");
    return Json();
  });
  r.add<>("open_microphone_settings", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: open_microphone_settings");
    return open_sound_settings(c);
  });
  r.add<>("open_input_monitoring_settings", CommandKind::Async, {}, [](CommandContext&) -> Reply {
    log_command(TARGET, "Command: open_input_monitoring_settings");
    return Json();
  });
  r.add<>("request_input_monitoring_permission", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    QLOG_INFO(TARGET, "Requesting input monitoring permission via event tap...");
    bool granted = c.state.platform.key_probe->can_grab_keys();
    if (granted)
      QLOG_INFO(TARGET, "Input monitoring permission granted (event tap created)");
    else
      QLOG_INFO(TARGET,
                "Input monitoring permission not granted (event tap failed - app should now appear in settings)");
    return Json(granted);
  });
}

}  // namespace quirn
