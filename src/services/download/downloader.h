// Fetches a known model file into place: streamed over HTTPS to "<name>.part",
// checked against its exact size and SHA-256, then renamed to its final name.
//
// Guarantees:
// - The final name only ever holds a complete, verified file. Any failure
//   removes the ".part" file and leaves the final name as it was.
// - One download per file at a time, across threads and processes: the
//   ".part" file is held under an exclusive lock (flock). A second caller for
//   the same file waits for the first, then finds the file and returns it
//   without a request; if the first failed, the second downloads in turn.
// - A stalled transfer ends (the HTTP client's low-speed abort), so a caller
//   is never held for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "platform/http_client.h"
#include "platform/shell.h"
#include "services/download/download_error.h"

namespace quirn {

// A model file the program knows: where it lives on a model hub, and what it
// must be once downloaded.
struct ModelFile {
  std::string name;      // file name, both on the hub and in the models folder
  std::string hub_path;  // path on the hub up to the name, e.g. "/ggerganov/whisper.cpp/resolve/main/"
  uint64_t size = 0;     // exact length in bytes
  std::string sha256;    // lower-case hex digest

  // hub ("https://huggingface.co", no trailing slash) + hub_path + name.
  std::string url(std::string_view hub) const;
};

// The public model hub the files come from; tests point it at a loopback server.
inline constexpr const char* DEFAULT_MODEL_HUB = "https://huggingface.co";

// Payload of "model-download-progress" and "llm-model-download-progress".
struct DownloadProgress {
  uint64_t downloaded = 0;  // bytes written so far
  uint64_t total = 0;       // the response's Content-Length, else the expected size
  float percentage = 0;     // downloaded / total * 100, in single precision

  // {"downloaded": .., "total": .., "percentage": ..}, keys in that order.
  Json to_json() const;
};

// Time limits of every model download.
struct DownloadLimits {
  std::chrono::milliseconds connect_timeout{15'000};
  // The transfer is abandoned when fewer than `low_speed_bytes` arrive in
  // any `low_speed_window`.
  uint64_t low_speed_bytes = 1024;
  std::chrono::milliseconds low_speed_window{30'000};
};

// The log lines of one kind of download; `target` is the module path.
// Lines: "<Noun> already exists at {:?}", "Downloading <noun> from {}",
// "<progress_label>: {:.1}% ({}/{})" (DEBUG, per chunk),
// "<Noun> downloaded successfully to {:?}".
struct DownloadLog {
  std::string_view target;
  std::string_view noun;            // "model", "LLM model"
  std::string_view progress_label;  // "Download progress", "LLM download progress"
};

struct DownloadJob {
  std::string url;
  std::filesystem::path path;  // the final file; its folder is created (0700) when missing
  uint64_t size = 0;
  std::string sha256;
  DownloadLog log;
  // Called after each chunk is written; may be empty. Must not throw.
  std::function<void(const DownloadProgress&)> on_progress;
};

// The job that fetches `file` from `hub` into `dir`, without progress.
DownloadJob model_download_job(const ModelFile& file, std::string_view hub, const std::filesystem::path& dir,
                               DownloadLog log);

// A progress callback that emits `event` with the progress through `events`;
// empty when `events` is null. An event that cannot be delivered is dropped.
std::function<void(const DownloadProgress&)> progress_events(Shell* events, std::string event);

// True when `path` (following symbolic links) is a file of exactly `size` bytes.
bool is_complete_file(const std::filesystem::path& path, uint64_t size);

class Downloader {
 public:
  explicit Downloader(std::shared_ptr<HttpClient> http, DownloadLimits limits = {});

  // Returns job.path once it holds the verified file: at once when a file of
  // the exact size is already there (no request, no progress), else after
  // downloading it. Blocking; call it from a worker.
  //
  // Errors: DirectoryCreationFailed (the folder), IoError (the .part file,
  // a write, the flush or the rename), RequestError (connection, TLS,
  // refused address or redirect, cut or stalled transfer), DownloadFailed
  // ("HTTP error: 404 Not Found", or a size or checksum mismatch). When a
  // file of another size sits at job.path (put there by hand, say), the
  // error's text ends by naming it, its size and the size expected.
  std::expected<std::filesystem::path, DownloadError> fetch(const DownloadJob& job);

  const DownloadLimits& limits() const { return limits_; }

 private:
  std::expected<std::filesystem::path, DownloadError> download(const DownloadJob& job);

  std::shared_ptr<HttpClient> http_;
  DownloadLimits limits_;
};

}  // namespace quirn
