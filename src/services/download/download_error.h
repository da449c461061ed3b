// What can go wrong while fetching a model file, with the display texts the
// speech models (ModelError) and the local cleanup model's download share.
#pragma once

#include <string>

namespace quirn {

struct DownloadError {
  enum class Kind { DirectoryCreationFailed, DownloadFailed, IoError, RequestError };

  Kind kind;
  std::string detail;  // the system's or the HTTP client's description, or what failed the check

  static DownloadError directory_creation_failed(std::string d) {
    return {Kind::DirectoryCreationFailed, std::move(d)};
  }
  static DownloadError download_failed(std::string d) { return {Kind::DownloadFailed, std::move(d)}; }
  // `errno_value` becomes "No space left on device (os error 28)".
  static DownloadError io_error(int errno_value);
  static DownloadError request_error(std::string d) { return {Kind::RequestError, std::move(d)}; }

  // "Failed to create model directory: {}", "Download failed: {}",
  // "IO error: {}", "Request error: {}".
  std::string display() const;

  bool operator==(const DownloadError&) const = default;
};

}  // namespace quirn
