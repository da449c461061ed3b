// The local cleanup model's file, "qwen2.5-0.5b-instruct-q4_k_m.gguf", and its
// download into the models folder with "llm-model-download-progress" events.
// The same Downloader as the speech models: "<name>.part", exact size and
// SHA-256 checked, renamed into place, one download per file at a time.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/shell.h"
#include "services/download/download_error.h"
#include "services/download/downloader.h"

namespace quirn {

// 491,400,032 bytes, from the hub's Qwen/Qwen2.5-0.5B-Instruct-GGUF repository.
extern const ModelFile LLM_MODEL;

inline constexpr const char* LLM_MODEL_DOWNLOAD_PROGRESS_EVENT = "llm-model-download-progress";

using LlmDownloadProgress = DownloadProgress;

// True when models_dir holds the model file at its exact size.
bool is_llm_model_present(const std::filesystem::path& models_dir, const ModelFile& file = LLM_MODEL);

// Makes sure models_dir holds the model file and returns its path. Logs
// "LLM model already exists at {:?}" and returns at once when it is present
// (no request, no event); otherwise downloads it from `hub`, emitting
// "llm-model-download-progress" through `events` (may be null) after every
// chunk. Log lines carry the target quirn_lib::services::llm_cleanup.
// Blocking; a second caller waits for the first and then finds the file.
std::expected<std::filesystem::path, DownloadError> download_llm_model(Downloader& downloader, std::string_view hub,
                                                                       const std::filesystem::path& models_dir,
                                                                       Shell* events,
                                                                       const ModelFile& file = LLM_MODEL);

}  // namespace quirn
