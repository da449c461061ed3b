#pragma once
namespace quirn {
class CommandRegistry;
// set_audio_device, list_audio_devices, get_audio_level, is_recording,
// start_recording, stop_recording: microphone capture without the dictation
// state (no recording-state event, tray, overlay or transcription).
void register_audio_commands(CommandRegistry& registry);
}  // namespace quirn
