// The Whisper speech-model files in <data dir>/models: where they live,
// whether they are present, and their download with "model-download-progress"
// events. Created once by AppState; read-only afterwards, so any thread may
// use it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"
#include "services/download/downloader.h"
#include "services/speech/model_error.h"

namespace quirn {

// "ggml-base.en.bin": 147,964,211 bytes.
extern const ModelFile ENGLISH_MODEL;
// "ggml-base.bin": 147,951,465 bytes.
extern const ModelFile MULTILINGUAL_MODEL;

inline constexpr const char* MODEL_DOWNLOAD_PROGRESS_EVENT = "model-download-progress";

struct ModelManagerOptions {
  std::string hub = DEFAULT_MODEL_HUB;
  ModelFile english = ENGLISH_MODEL;
  ModelFile multilingual = MULTILINGUAL_MODEL;
  // A file used in place of the downloaded English model (quirn-headless
  // --speech-model). It counts as present whenever it exists, whatever its
  // size, and is never downloaded or replaced.
  std::optional<std::filesystem::path> english_override;
};

class ModelManager {
 public:
  // models_dir = data_dir / "models"; NoDataDir when data_dir is absent.
  // Nothing is created on disk.
  static std::expected<std::unique_ptr<ModelManager>, ModelError> create(
      const std::optional<std::filesystem::path>& data_dir, std::shared_ptr<Downloader> downloader,
      ModelManagerOptions options = {});

  const std::filesystem::path& models_dir() const { return models_dir_; }
  // Where model files are downloaded from.
  const std::string& hub() const { return options_.hub; }
  const ModelFile& english() const { return options_.english; }
  const ModelFile& multilingual() const { return options_.multilingual; }

  // True when `path` is a file of exactly `expected_size` bytes (a shorter
  // file would crash the engine; a longer one is not the file we know).
  // False on any error reading its metadata.
  static bool check_model_file(const std::filesystem::path& path, uint64_t expected_size);

  // models_dir / file.name.
  std::filesystem::path model_path(const ModelFile& file) const;
  // The English model's path: the override when one is set.
  std::filesystem::path english_model_path() const;
  // check_model_file on the English model (or: the override exists).
  bool is_english_model_present() const;

  // Makes sure the English model is present and returns its path; emits
  // "model-download-progress" through `events` (may be null) per chunk.
  // With an override: its path when it exists, else IoError.
  std::expected<std::filesystem::path, ModelError> download_model(Shell* events);

  // Makes sure `file` is in models_dir and returns its path, emitting
  // `event_name` through `events` (may be null) after every chunk. Logs
  // "Model already exists at {:?}" and returns at once when present.
  // Blocking; a second caller for the same file waits for the first.
  std::expected<std::filesystem::path, ModelError> download_model_file(const ModelFile& file,
                                                                       std::string_view event_name, Shell* events);

 private:
  ModelManager(std::filesystem::path models_dir, std::shared_ptr<Downloader> downloader, ModelManagerOptions options)
      : models_dir_(std::move(models_dir)), downloader_(std::move(downloader)), options_(std::move(options)) {}

  std::filesystem::path models_dir_;
  std::shared_ptr<Downloader> downloader_;
  ModelManagerOptions options_;
};

}  // namespace quirn
