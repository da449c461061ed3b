#pragma once
namespace quirn {
class CommandRegistry;
// get_model_path, is_model_downloaded, download_model, transcribe_audio.
void register_transcription_commands(CommandRegistry& registry);
}  // namespace quirn
