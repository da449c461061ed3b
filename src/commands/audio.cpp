#include "commands/audio.h"

#include "dispatch/command_registry.h"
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
  r.add<std::optional<std::string>>("set_audio_device", CommandKind::Async, {"deviceName"},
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
    c.state.sound_service->play_start();  // before the capture, whatever its outcome
    auto started = c.state.audio.lock()->start_recording();
    return reply_from(std::move(started));
  });

  r.add<>("stop_recording", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: stop_recording");
    c.state.sound_service->play_success();  // before the capture stops, whatever its outcome
    auto samples = c.state.audio.lock()->stop_recording();
    if (!samples) return std::unexpected(samples.error().display());
    return json_f32_array(*samples);
  });

  r.add<>("get_recording_state", CommandKind::Async, {},
          [](CommandContext& c) -> Reply { return Json(recording_state_name(c.state.recording->state())); });

  r.add<>("toggle_recording", CommandKind::Async, {}, [](CommandContext& c) -> Reply {
    log_command(TARGET, "Command: toggle_recording");
    // One reading decides; the controller's own checks make a call that
    // comes too late do nothing.
    auto state = c.state.recording->state();
    if (state == RecordingState::Idle || state == RecordingState::Success || state == RecordingState::Error)
      c.state.recording->on_hotkey_down("transcribe");
    else if (state == RecordingState::Recording)
      c.state.recording->on_hotkey_up();
    return Json();
  });

  r.add<bool, bool, std::string, std::string, std::string>(
      "configure_recording", CommandKind::Async,
      {"useClipboardFallback", "useLlmCleanup", "llmPreset", "llmLocale", "whisperLanguage"},
      [](CommandContext& c, bool use_clipboard_fallback, bool use_llm_cleanup, std::string llm_preset,
         std::string llm_locale, std::string whisper_language) -> Reply {
        log_command(TARGET, "Command: configure_recording (clipboard={}, llm={}, preset={}, locale={}, lang={})",
                    use_clipboard_fallback, use_llm_cleanup, llm_preset, llm_locale, whisper_language);
        c.state.recording->configure(RecordingConfig{.llm_preset = std::move(llm_preset),
                                                     .llm_locale = std::move(llm_locale),
                                                     .whisper_language = std::move(whisper_language),
                                                     .use_clipboard_fallback = use_clipboard_fallback,
                                                     .use_llm_cleanup = use_llm_cleanup});
        return Json();
      });
}

}  // namespace quirn
