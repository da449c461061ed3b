#pragma once
namespace quirn {
class CommandRegistry;
// set_audio_device, list_audio_devices, get_audio_level, is_recording,
// start_recording, stop_recording: microphone capture without the dictation
// state (no recording-state event, tray, overlay or transcription).
// get_recording_state, toggle_recording, configure_recording: the dictation
// state, a dictation as if by shortcut (mode "transcribe"), its options.
void register_audio_commands(CommandRegistry& registry);
}  // namespace quirn
