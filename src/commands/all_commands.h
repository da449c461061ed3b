#pragma once
namespace quirn {
class CommandRegistry;
// Registers every command group with the dispatcher.
void register_all_commands(CommandRegistry& registry);
}  // namespace quirn
