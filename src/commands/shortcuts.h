#pragma once
namespace quirn {
class CommandRegistry;
// get_shortcuts, get_current_shortcut, add_shortcut, register_shortcut,
// update_shortcut, remove_shortcut, init_global_shortcuts, and
// get_shortcut_problems (the stored shortcuts that do not work here, and why).
void register_shortcut_commands(CommandRegistry& registry);
}  // namespace quirn
