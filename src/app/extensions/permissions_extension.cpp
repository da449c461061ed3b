/*
 * Registers a check and a request for each of six permissions, all answering true without asking
 * the system: "camera" gives "check_camera_permission" and "request_camera_permission" after the
 * common prefix.
 */
#include "app/extensions/permissions_extension.h"

#include "dispatch/command_registry.h"

namespace quirn {

void register_permissions_extension(CommandRegistry& r) {
  for (const char* what :
       {"accessibility", "full_disk_access", "screen_recording", "microphone", "camera", "input_monitoring"}) {
    const std::string prefix = "plugin:macos-permissions|";
    const std::string suffix = std::string(what) + "_permission";
    r.add<>(prefix + "check_" + suffix, CommandKind::Async, {}, [](CommandContext&) -> Reply { return Json(true); });
    r.add<>(prefix + "request_" + suffix, CommandKind::Async, {}, [](CommandContext&) -> Reply { return Json(true); });
  }
}

}  // namespace quirn
