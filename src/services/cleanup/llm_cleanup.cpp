/*
 * Turns a raw dictation into rewritten text with one run of a local model. cleanup_text goes
 * through its cheap exits first, then strips fillers, builds the prompt and hands both prompt and
 * file to the injected runner. model_path picks the file for the existence test as well as the
 * run, so a file given at construction replaces the downloaded one in both. A run that fails to
 * load the model can also lead to the downloaded file being set aside.
 */
#include "services/cleanup/llm_cleanup.h"

#include "core/log.h"
#include "core/text.h"
#include "services/cleanup/cleanup_prompts.h"
#include "services/cleanup/filler_stripper.h"
#include "services/cleanup/llm_model_download.h"
#include "services/download/damaged_file.h"

namespace quirn {
namespace {
constexpr const char* TARGET = "quirn_lib::services::llm_cleanup";
}  // namespace

std::expected<std::unique_ptr<LlmCleanup>, LlmError> LlmCleanup::create(
    const std::optional<std::filesystem::path>& data_dir, std::shared_ptr<LocalModelRunner> runner,
    std::optional<std::filesystem::path> model_file) {
  // An empty path is refused like an absent one: joined with "models" it would give a relative
  // folder that depends on the working directory.
  if (!data_dir || data_dir->empty()) return std::unexpected(LlmError::no_data_dir());
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<LlmCleanup>(new LlmCleanup(*data_dir / "models", std::move(runner), std::move(model_file)));
}

std::filesystem::path LlmCleanup::model_path() const {
  return model_file_ ? *model_file_ : models_dir_ / LLM_MODEL.name;
}

bool LlmCleanup::is_model_downloaded() const {
  std::error_code ec;
  // A given file has no published size to compare with, so existence must do. The error_code
  // overload gives false instead of throwing.
  if (model_file_) return std::filesystem::exists(*model_file_, ec);
  return is_llm_model_present(models_dir_);
}

std::expected<std::string, LlmError> LlmCleanup::cleanup_text(std::string_view text, std::string_view preset,
                                                              std::string_view locale,
                                                              const std::optional<std::string>& profile,
                                                              std::stop_token stop) const {
  if (text::trim(text).empty()) return std::string(text);

  // A partial download passes this test; loading it then fails with
  // ModelLoadFailed, which tells the user more than "not found".
  std::error_code ec;
  if (!std::filesystem::exists(model_path(), ec)) return std::unexpected(LlmError::model_not_found());

  std::string stripped = strip_fillers(text);
  // A dictation made only of fillers is a success with an empty string, which clean_text reports
  // as Empty, not Failed.
  if (text::trim(stripped).empty()) return std::string();

  QLOG_INFO(TARGET, "Cleaning up transcription with local LLM");
  QLOG_DEBUG(TARGET, "Input text (fillers stripped): {}", stripped);

  auto prompt = cleanup_prompts::chat_prompt(build_system_prompt(preset, locale, profile), stripped);
  auto generated = runner_->generate(model_path(), prompt, stop);
  if (!generated) {
    // Bound by reference, so the note appended below travels in the error that is moved out. The
    // damage test stands last in the condition and runs only once the other three have passed.
    auto& error = generated.error();
    // A model that does not load and is not the downloaded file goes, so the
    // next cleanup downloads it afresh. A busy model library is no file fault.
    if (error.kind == LlmError::Kind::ModelLoadFailed && error.detail != "BackendAlreadyInitialized" && !model_file_ &&
        set_aside_if_damaged(model_path(), LLM_MODEL.sha256, TARGET))
      error.detail += DAMAGED_MODEL_NOTE;
    return std::unexpected(std::move(error));
  }

  std::string cleaned = text::trim(*generated);
  QLOG_INFO(TARGET, "Cleaned text: {}", cleaned);
  return cleaned;
}

std::string LlmCleanup::strip_fillers(std::string_view text) { return quirn::strip_fillers(text); }

std::string LlmCleanup::build_system_prompt(std::string_view preset, std::string_view locale,
                                            const std::optional<std::string>& profile) {
  return cleanup_prompts::build_system_prompt(preset, locale, profile);
}

}  // namespace quirn
