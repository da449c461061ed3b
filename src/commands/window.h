#pragma once
namespace quirn {
class CommandRegistry;
// set_window_alpha, set_window_opacity: the main window's look.
void register_window_commands(CommandRegistry& registry);
}  // namespace quirn
