#include "services/cleanup/llm_error.h"

#include <fmt/format.h>

#include "core/paths.h"

namespace quirn {

LlmError LlmError::io_error(int errno_value) { return {Kind::IoError, os_error_text(errno_value)}; }

std::string LlmError::display() const {
  switch (kind) {
    case Kind::ModelNotFound: return "Model not found. Please download the LLM model first.";
    case Kind::ModelLoadFailed: return "Failed to load model: " + detail;
    case Kind::InferenceFailed: return "Inference failed: " + detail;
    case Kind::DirectoryCreationFailed: return "Failed to create model directory: " + detail;
    case Kind::DownloadFailed: return "Download failed: " + detail;
    case Kind::IoError: return "IO error: " + detail;
    case Kind::RequestError: return "Request error: " + detail;
    case Kind::NoDataDir: return "Could not determine app data directory";
  }
  return "Inference failed: " + detail;
}

std::string LlmError::debug() const {
  auto with = [&](const char* name) { return fmt::format("{}({:?})", name, detail); };
  switch (kind) {
    case Kind::ModelNotFound: return "ModelNotFound";
    case Kind::ModelLoadFailed: return with("ModelLoadFailed");
    case Kind::InferenceFailed: return with("InferenceFailed");
    case Kind::DirectoryCreationFailed: return with("DirectoryCreationFailed");
    case Kind::DownloadFailed: return with("DownloadFailed");
    case Kind::IoError: return with("IoError");
    case Kind::RequestError: return with("RequestError");
    case Kind::NoDataDir: return "NoDataDir";
  }
  return with("InferenceFailed");
}

}  // namespace quirn
