#pragma once
namespace quirn {
class CommandRegistry;
// The cleanup-provider settings and the local model's name, size and presence.
void register_llm_settings_commands(CommandRegistry& registry);
// cleanup_transcription (the stored provider, else the local model) and
// test_llm_connection; both give up after AppState::cleanup_command_limit.
void register_llm_cleanup_commands(CommandRegistry& registry);
}  // namespace quirn
