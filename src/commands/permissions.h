#pragma once
namespace quirn {
class CommandRegistry;
// open_accessibility_settings, open_microphone_settings,
// open_input_monitoring_settings, request_input_monitoring_permission.
void register_permission_commands(CommandRegistry& registry);
}  // namespace quirn
