#pragma once
namespace quirn {
class CommandRegistry;
// set_tray_recording: the tray icon's idle or recording form on request.
void register_tray_commands(CommandRegistry& registry);
}  // namespace quirn
