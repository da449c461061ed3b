#include "commands/tray.h"

#include "dispatch/command_registry.h"
#include "services/dictation/tray_status.h"
#include "state/app_state.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::commands::audio";
}

void register_tray_commands(CommandRegistry& r) {
  r.add<bool>("set_tray_recording", CommandKind::Async, {"recording"}, [](CommandContext& c, bool recording) -> Reply {
    log_command(TARGET, "Command: set_tray_recording({})", recording);
    auto tray = c.state.platform.shell->tray_by_id(MAIN_TRAY_ID);
    if (!tray) return std::unexpected("Tray icon not found");
    // The images are drawn in code, so loading them cannot fail here.
    const TrayImage& image = recording ? recording_tray_image() : idle_tray_image();
    if (auto set = tray->set_icon(image); !set) return std::unexpected("Failed to set icon: " + set.error());
    if (auto set = tray->set_icon_as_template(!recording); !set)
      return std::unexpected("Failed to set template mode: " + set.error());
    if (auto set = tray->set_tooltip(recording ? "Quirn_ I - Recording..." : "Quirn_ I"); !set)
      return std::unexpected("Failed to set tooltip: " + set.error());
    return Json();
  });
}

}  // namespace quirn
