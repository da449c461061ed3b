#include "commands/transcription.h"

#include "core/text.h"
#include "dispatch/command_registry.h"
#include "services/speech/vocabulary_prompt.h"
#include "state/app_state.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::commands::transcription";

Json path_text(const std::filesystem::path& path) { return Json(text::repair_utf8(path.string())); }

}  // namespace

void register_transcription_commands(CommandRegistry& r) {
  r.add<>("get_model_path", CommandKind::Async, {},
          [](CommandContext& c) -> Reply { return path_text(c.state.models->english_model_path()); });
  r.add<>("is_model_downloaded", CommandKind::Async, {},
          [](CommandContext& c) -> Reply { return Json(c.state.models->is_english_model_present()); });
  r.add<>(
      "download_model", CommandKind::Async, {},
      [](CommandContext& c) -> Reply {
        log_command(TARGET, "Command: download_model");
        auto path = c.state.models->download_model(c.state.platform.shell.get());
        if (!path) return std::unexpected(path.error().display());
        return path_text(*path);
      },
      Lane::Slow);
  r.add<std::vector<float>>(
      "transcribe_audio", CommandKind::Async, {"audioData"},
      [](CommandContext& c, std::vector<float> samples) -> Reply {
        log_command(TARGET, "Command: transcribe_audio ({} samples)", samples.size());
        if (samples.empty()) return std::unexpected(std::string("No audio data provided"));
        // A vocabulary that cannot be read only loses the hint.
        std::optional<std::string> prompt;
        if (auto words = c.state.db->get_newest_vocabulary(VOCABULARY_PROMPT_MAX_WORDS, VOCABULARY_WORD_MAX_BYTES))
          prompt = vocabulary_prompt(*words);
        auto engine = c.state.speech->ensure_english_ready();
        if (!engine) return std::unexpected(engine.error());
        return reply_from((*engine)->transcribe(samples, prompt, std::string_view("en")));
      },
      Lane::Slow);
}

}  // namespace quirn
