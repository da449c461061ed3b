#include "commands/audio.h"

#include "lib/command_registry.h"
#include "state/app_state.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::commands::audio";

// None, or Some("name") with the name's quotes and control characters escaped.
std::string debug_optional(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({:?})", *text) : std::string("None");
}
}  // namespace

void register_audio_commands(CommandRegistry& r) {
  r.add<std::optional<std::string>>(
      "set_audio_device", CommandKind::Async, {"deviceName"},
      [](CommandContext& c, std::optional<std::string> device_name) -> Reply {
        log_command(TARGET, "Command: set_audio_device({})", debug_optional(device_name));
        c.state.audio.lock()->set_device_name(std::move(device_name));
        return Json();
      });

  r.add<>("list_audio_devices", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: list_audio_devices");
    auto devices = c.state.audio.lock()->list_devices();
    return reply_from(std::move(devices));
  });

  r.add<>("get_audio_level", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    float level = c.state.audio.lock()->get_audio_level();
    return json_f32(level);
  });

  r.add<>("is_recording", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    bool recording = c.state.audio.lock()->is_recording();
    return Json(recording);
  });

  r.add<>("start_recording", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: start_recording");
    // Start cue (SoundService::play_start) goes here, before the capture and whatever its outcome.
    auto started = c.state.audio.lock()->start_recording();
    return reply_from(std::move(started));
  });

  r.add<>("stop_recording", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: stop_recording");
    // Success cue (SoundService::play_stop) goes here, before the capture stops and whatever its outcome.
    auto samples = c.state.audio.lock()->stop_recording();
    if (!samples) return std::unexpected(samples.error().display());
    return json_f32_array(*samples);
  });
}

}  // namespace quirn
