#pragma once
namespace quirn {
class CommandRegistry;
// add_prompt, get_prompts, update_prompt, delete_prompt, toggle_pin_prompt.
void register_prompt_bank_commands(CommandRegistry& registry);
}  // namespace quirn
