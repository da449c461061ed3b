/*
 * Describes the cleanup model's file and ties it to the shared presence test and downloader.
 */
#include "services/cleanup/llm_model_download.h"

namespace quirn {

// Name, path, size and hash describe one file and must change together: a new file with the old
// size would never count as present.
const ModelFile LLM_MODEL{"qwen2.5-0.5b-instruct-q4_k_m.gguf", "/Qwen/Qwen2.5-0.5B-Instruct-GGUF/resolve/main/",
                          491'400'032, "74a4da8c9fdbcd15bd1f6d01d621410d31c6fc00986f5eb687824e7b93d7a9db"};

bool is_llm_model_present(const std::filesystem::path& models_dir, const ModelFile& file) {
  return is_complete_file(models_dir / file.name, file.size);
}

std::expected<std::filesystem::path, DownloadError> download_llm_model(Downloader& downloader, std::string_view hub,
                                                                       const std::filesystem::path& models_dir,
                                                                       Shell* events, const ModelFile& file) {
  auto job = model_download_job(file, hub, models_dir,
                                DownloadLog{"quirn_lib::services::llm_cleanup", "LLM model", "LLM download progress"});
  // The callback has to be in the job before fetch starts, or chunks would pass without events.
  job.on_progress = progress_events(events, LLM_MODEL_DOWNLOAD_PROGRESS_EVENT);
  return downloader.fetch(job);
}

}  // namespace quirn
