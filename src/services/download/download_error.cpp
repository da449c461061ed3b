#include "services/download/download_error.h"

#include "core/paths.h"

namespace quirn {

DownloadError DownloadError::io_error(int errno_value) { return {Kind::IoError, os_error_text(errno_value)}; }

std::string DownloadError::display() const {
  switch (kind) {
    case Kind::DirectoryCreationFailed: return "Failed to create model directory: " + detail;
    case Kind::DownloadFailed: return "Download failed: " + detail;
    case Kind::IoError: return "IO error: " + detail;
    case Kind::RequestError: return "Request error: " + detail;
  }
  return "Download failed: " + detail;
}

}  // namespace quirn
