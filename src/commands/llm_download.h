#pragma once
namespace quirn {
class CommandRegistry;
// download_llm_model: fetches the local cleanup model with progress events.
void register_llm_download_commands(CommandRegistry& registry);
}  // namespace quirn
