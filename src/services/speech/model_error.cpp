/*
 * Carries download failures over into the speech-model error type and renders them as display or
 * diagnostic text. Conversion keeps the kind and the detail one to one. For display, a
 * DownloadError is rebuilt from the same detail and asked for its text; NoDataDir has no download
 * counterpart, so its text is fixed here.
 */
#include "services/speech/model_error.h"

#include <fmt/format.h>

namespace quirn {

ModelError ModelError::from(const DownloadError& e) {
  switch (e.kind) {
    case DownloadError::Kind::DirectoryCreationFailed: return {Kind::DirectoryCreationFailed, e.detail};
    case DownloadError::Kind::DownloadFailed: return {Kind::DownloadFailed, e.detail};
    case DownloadError::Kind::IoError: return {Kind::IoError, e.detail};
    case DownloadError::Kind::RequestError: return {Kind::RequestError, e.detail};
  }
  // Reached only when the kind matches none of the cases. The switch has no default, which lets a
  // compiler warn when an enumerator is added.
  return {Kind::DownloadFailed, e.detail};
}

std::string ModelError::display() const {
  // The download texts are shared with the local cleanup model's errors.
  switch (kind) {
    case Kind::DirectoryCreationFailed: return DownloadError::directory_creation_failed(detail).display();
    case Kind::DownloadFailed: return DownloadError::download_failed(detail).display();
    case Kind::IoError: return DownloadError{DownloadError::Kind::IoError, detail}.display();
    case Kind::RequestError: return DownloadError::request_error(detail).display();
    case Kind::NoDataDir: return "Could not determine app data directory";
  }
  return DownloadError::download_failed(detail).display();
}

std::string ModelError::debug() const {
  switch (kind) {
    // The {:?} format quotes the detail and escapes quotes and line breaks inside it.
    case Kind::DirectoryCreationFailed: return fmt::format("DirectoryCreationFailed({:?})", detail);
    case Kind::DownloadFailed: return fmt::format("DownloadFailed({:?})", detail);
    case Kind::IoError: return fmt::format("IoError({:?})", detail);
    case Kind::RequestError: return fmt::format("RequestError({:?})", detail);
    case Kind::NoDataDir: return "NoDataDir";
  }
  return "NoDataDir";
}

}  // namespace quirn
