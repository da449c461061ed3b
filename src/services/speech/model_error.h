// The speech-model manager's error values, with their fixed display texts.
#pragma once

#include <string>

#include "services/download/download_error.h"

namespace quirn {

struct ModelError {
  enum class Kind { DirectoryCreationFailed, DownloadFailed, IoError, RequestError, NoDataDir };

  Kind kind;
  std::string detail;  // empty for NoDataDir

  static ModelError no_data_dir() { return {Kind::NoDataDir, {}}; }
  static ModelError from(const DownloadError& e);

  // "Failed to create model directory: {}", "Download failed: {}",
  // "IO error: {}", "Request error: {}", "Could not determine app data directory".
  std::string display() const;
  // Diagnostic form: "NoDataDir", "DownloadFailed(\"HTTP error: 404 Not Found\")", ...
  std::string debug() const;

  bool operator==(const ModelError&) const = default;
};

}  // namespace quirn
