#include "commands/all_commands.h"

#include "commands/audio.h"
#include "commands/history.h"
#include "commands/injection.h"
#include "commands/llm.h"
#include "commands/llm_download.h"
#include "commands/permissions.h"
#include "commands/profile.h"
#include "commands/prompt_bank.h"
#include "commands/shortcuts.h"
#include "commands/sound.h"
#include "commands/stats.h"
#include "commands/transcription.h"
#include "commands/tray.h"
#include "commands/vocabulary.h"
#include "commands/window.h"
#include "dispatch/command_registry.h"

namespace quirn {

void register_all_commands(CommandRegistry& registry) {
  register_vocabulary_commands(registry);
  register_prompt_bank_commands(registry);
  register_profile_commands(registry);
  register_stats_commands(registry);
  register_llm_settings_commands(registry);
  register_llm_cleanup_commands(registry);
  register_llm_download_commands(registry);
  register_shortcut_commands(registry);
  register_history_commands(registry);
  register_transcription_commands(registry);
  register_audio_commands(registry);
  register_sound_commands(registry);
  register_injection_commands(registry);
  register_permission_commands(registry);
  register_tray_commands(registry);
  register_window_commands(registry);
}

}  // namespace quirn
