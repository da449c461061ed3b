#pragma once
namespace quirn {
class CommandRegistry;
// capture_focus, get_target_window, clear_focus, inject_text, inject_text_via_clipboard.
void register_injection_commands(CommandRegistry& registry);
}  // namespace quirn
