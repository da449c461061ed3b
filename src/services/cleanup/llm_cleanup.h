// Rewriting a dictation on this machine with the local cleanup model
// (Qwen2.5-0.5B-Instruct, Q4_K_M GGUF) in the models folder.
//
// Nothing is cached: every cleanup loads the model, runs it once and releases
// it. The object itself never changes after construction and is shared by
// every caller without a lock.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "services/cleanup/llm_error.h"
#include "services/cleanup/local_model_runner.h"

namespace quirn {

class LlmCleanup {
 public:
  // `data_dir` is the per-user data folder; none gives NoDataDir. Nothing is
  // created on disk. `model_file`, when given, is used in place of the
  // downloaded model (tests and benchmarks with generated models); it counts
  // as downloaded whenever it exists.
  static std::expected<std::unique_ptr<LlmCleanup>, LlmError> create(
      const std::optional<std::filesystem::path>& data_dir, std::shared_ptr<LocalModelRunner> runner,
      std::optional<std::filesystem::path> model_file = std::nullopt);

  // <data dir>/models: where the download puts the model.
  const std::filesystem::path& models_dir() const { return models_dir_; }
  // The file cleanup_text loads.
  std::filesystem::path model_path() const;

  // The model file is there in full: the exact size the download verifies
  // (LLM_MODEL), or, for a given model file, that it exists. False also when
  // it cannot be examined. Metadata only; any thread.
  bool is_model_downloaded() const;

  // The local cleanup of one dictation, in this order:
  //   blank text -> returned unchanged (nothing checked or logged);
  //   model file missing -> ModelNotFound;
  //   nothing left after strip_fillers -> "" (the model is not loaded);
  //   otherwise one model run on the ChatML prompt built from
  //   build_system_prompt(preset, locale, profile) and the stripped text;
  //   the generated text is returned trimmed.
  // Synchronous and long (it loads the model file); the caller picks the
  // thread. Only one run exists in the process at a time: a second fails at
  // once with ModelLoadFailed("BackendAlreadyInitialized"). A caller that
  // stops waiting may request `stop`; the run then ends at its next decode
  // step and releases the model library early.
  std::expected<std::string, LlmError> cleanup_text(std::string_view text, std::string_view preset,
                                                    std::string_view locale, const std::optional<std::string>& profile,
                                                    std::stop_token stop = {}) const;

  // See filler_stripper.h.
  static std::string strip_fillers(std::string_view text);
  // See cleanup_prompts.h.
  static std::string build_system_prompt(std::string_view preset, std::string_view locale,
                                         const std::optional<std::string>& profile);

 private:
  LlmCleanup(std::filesystem::path models_dir, std::shared_ptr<LocalModelRunner> runner,
             std::optional<std::filesystem::path> model_file)
      : models_dir_(std::move(models_dir)), runner_(std::move(runner)), model_file_(std::move(model_file)) {}

  std::filesystem::path models_dir_;
  std::shared_ptr<LocalModelRunner> runner_;
  std::optional<std::filesystem::path> model_file_;
};

}  // namespace quirn
