#pragma once
namespace quirn {
class CommandRegistry;
// get_sound_config, set_sound_config, get_sound_options, preview_sound, stop_preview_sound.
void register_sound_commands(CommandRegistry& registry);
}  // namespace quirn
