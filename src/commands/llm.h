#pragma once
namespace quirn {
class CommandRegistry;
// The cleanup-provider settings and the local model's name, size and presence.
void register_llm_settings_commands(CommandRegistry& registry);
}  // namespace quirn
