#pragma once
namespace quirn {
class CommandRegistry;
// get_transcription_history, add_transcription, delete_transcription,
// delete_history_since, clear_transcription_history: all asynchronous. The
// three that add or remove entries run the profile-rebuild check after a
// change; clearing resets the profile instead.
void register_history_commands(CommandRegistry& registry);
}  // namespace quirn
