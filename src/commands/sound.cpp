#include "commands/sound.h"

#include "dispatch/command_registry.h"
#include "services/sound/sound_service.h"
#include "state/app_state.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::commands::sound";
}

void register_sound_commands(CommandRegistry& r) {
  r.add<>("get_sound_config", CommandKind::Async, {},
          [](CommandContext& c) -> Reply { return Json(c.state.sound_service->get_config()); });

  r.add<std::string, bool, float, std::string, bool, float, std::string, bool, float>(
      "set_sound_config", CommandKind::Async,
      {"startSound", "startEnabled", "startVolume", "successSound", "successEnabled", "successVolume",
       "processingSound", "processingEnabled", "processingVolume"},
      [](CommandContext& c, std::string start_sound, bool start_enabled, float start_volume, std::string success_sound,
         bool success_enabled, float success_volume, std::string processing_sound, bool processing_enabled,
         float processing_volume) -> Reply {
        log_command(TARGET, "Command: set_sound_config(start={}({} v{}), success={}({} v{}), processing={}({} v{}))",
                    start_sound, start_enabled, start_volume, success_sound, success_enabled, success_volume,
                    processing_sound, processing_enabled, processing_volume);
        c.state.sound_service->configure(
            SoundConfig{std::move(start_sound), start_enabled, start_volume, std::move(success_sound), success_enabled,
                        success_volume, std::move(processing_sound), processing_enabled, processing_volume});
        return Json();
      });

  r.add<std::string>("get_sound_options", CommandKind::Async, {"category"},
                     [](CommandContext&, std::string category) -> Reply {
                       if (category == "start") return Json(sound::list_start_sounds());
                       if (category == "success") return Json(sound::list_success_sounds());
                       if (category == "processing") return Json(sound::list_processing_sounds());
                       return std::unexpected("Unknown category: " + category);
                     });

  r.add<std::string, std::string>("preview_sound", CommandKind::Async, {"category", "soundId"},
                                  [](CommandContext& c, std::string category, std::string sound_id) -> Reply {
                                    log_command(TARGET, "Command: preview_sound({}, {})", category, sound_id);
                                    c.state.sound_service->preview_sound(category, sound_id);
                                    return Json();
                                  });

  r.add<>("stop_preview_sound", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    c.state.sound_service->stop_preview_sound();
    return Json();
  });
}

}  // namespace quirn
