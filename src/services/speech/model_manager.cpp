/*
 * Maps model descriptions to paths under the models directory, judges presence by file size and
 * leaves fetching to the shared downloader, whose errors become ModelError values. An override for
 * the English model takes precedence in the path, presence, damage and download calls, so that
 * file is neither replaced nor set aside. Instances come from create, which turns away a missing
 * data directory before a path is built from it.
 */
#include "services/speech/model_manager.h"

#include <cerrno>

#include "core/log.h"
#include "services/download/damaged_file.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::services::model_manager";
constexpr const char* WHISPER_HUB_PATH = "/ggerganov/whisper.cpp/resolve/main/";

}  // namespace

// The size is what the presence check compares and the digest is what the damage check compares
// against, so both must change together with the file they describe.
const ModelFile ENGLISH_MODEL{"ggml-base.en.bin", WHISPER_HUB_PATH, 147'964'211,
                              "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002"};
const ModelFile MULTILINGUAL_MODEL{"ggml-base.bin", WHISPER_HUB_PATH, 147'951'465,
                                   "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe"};

std::expected<std::unique_ptr<ModelManager>, ModelError> ModelManager::create(
    const std::optional<std::filesystem::path>& data_dir, std::shared_ptr<Downloader> downloader,
    ModelManagerOptions options) {
  // An empty path counts as absent, since "" / "models" would give a directory relative to the
  // working directory.
  if (!data_dir || data_dir->empty()) return std::unexpected(ModelError::no_data_dir());
  return std::unique_ptr<ModelManager>(
      new ModelManager(*data_dir / "models", std::move(downloader), std::move(options)));
}

bool ModelManager::check_model_file(const std::filesystem::path& path, uint64_t expected_size) {
  return is_complete_file(path, expected_size);
}

std::filesystem::path ModelManager::model_path(const ModelFile& file) const { return models_dir_ / file.name; }

std::filesystem::path ModelManager::english_model_path() const {
  return options_.english_override.value_or(model_path(options_.english));
}

bool ModelManager::is_english_model_present() const {
  if (options_.english_override) {
    // With an error_code, exists reports false on a failed lookup instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(*options_.english_override, ec);
  }
  return check_model_file(model_path(options_.english), options_.english.size);
}

bool ModelManager::set_aside_if_damaged(const ModelFile& file) const {
  // The match is by file name, so other models are still checked while an override is set.
  if (options_.english_override && file.name == options_.english.name) return false;
  return quirn::set_aside_if_damaged(model_path(file), file.sha256, TARGET);
}

std::expected<std::filesystem::path, ModelError> ModelManager::download_model(Shell* events) {
  if (options_.english_override) {
    // The user's own file: never fetched, never replaced.
    if (!is_english_model_present()) return std::unexpected(ModelError::from(DownloadError::io_error(ENOENT)));
    QLOG_INFO(TARGET, "Model already exists at {:?}", options_.english_override->string());
    return *options_.english_override;
  }
  return download_model_file(options_.english, MODEL_DOWNLOAD_PROGRESS_EVENT, events);
}

std::expected<std::filesystem::path, ModelError> ModelManager::download_model_file(const ModelFile& file,
                                                                                   std::string_view event_name,
                                                                                   Shell* events) {
  auto job = model_download_job(file, options_.hub, models_dir_, DownloadLog{TARGET, "model", "Download progress"});
  job.on_progress = progress_events(events, std::string(event_name));
  auto path = downloader_->fetch(job);
  if (!path) return std::unexpected(ModelError::from(path.error()));
  return *path;
}

}  // namespace quirn
