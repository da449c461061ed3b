#include "services/download/downloader.h"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <system_error>

#include "core/http_status.h"
#include "core/json_float.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/sha256.h"
#include "core/try.h"
#include "services/download/part_file.h"

namespace quirn {
namespace {

std::string capitalized(std::string_view noun) {
  std::string out(noun);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// The body's journey into the .part file; the first failure is kept so that
// the transfer's end (cut short on purpose) reports the real cause.
class BodyWriter {
 public:
  BodyWriter(const DownloadJob& job, PartFile& file) : job_(job), file_(file) {}

  bool on_head(const HttpResponseHead& head) {
    if (head.status < 200 || head.status > 299)
      return fail(DownloadError::download_failed("HTTP error: " + http_status_text(head.status)));
    if (head.content_length && *head.content_length != job_.size)
      return fail(DownloadError::download_failed(
          fmt::format("the server announced {} bytes, expected {}", *head.content_length, job_.size)));
    total_ = head.content_length.value_or(job_.size);
    return true;
  }

  bool on_body(std::string_view chunk) {
    if (downloaded_ + chunk.size() > job_.size)
      return fail(DownloadError::download_failed(fmt::format("the file is longer than {} bytes", job_.size)));
    if (auto err = file_.write(chunk)) return fail(DownloadError::io_error(*err));
    hash_.update(chunk);
    downloaded_ += chunk.size();
    DownloadProgress progress{downloaded_, total_,
                              total_ ? static_cast<float>(downloaded_) / static_cast<float>(total_) * 100.0f : 0.0f};
    QLOG_DEBUG(job_.log.target, "{}: {:.1f}% ({}/{})", job_.log.progress_label, progress.percentage, downloaded_,
               total_);
    if (job_.on_progress) job_.on_progress(progress);
    return true;
  }

  // The verdict once the transfer has ended; `sent` is the client's outcome.
  std::expected<void, DownloadError> finish(const std::expected<HttpResponseHead, HttpError>& sent) {
    if (failure_) return std::unexpected(*failure_);
    if (!sent) return std::unexpected(DownloadError::request_error(sent.error().message));
    if (downloaded_ != job_.size)
      return std::unexpected(
          DownloadError::download_failed(fmt::format("received {} bytes, expected {}", downloaded_, job_.size)));
    auto digest = hash_.hex_digest();
    if (digest != job_.sha256)
      return std::unexpected(
          DownloadError::download_failed(fmt::format("SHA-256 mismatch: got {}, expected {}", digest, job_.sha256)));
    return {};
  }

 private:
  bool fail(DownloadError error) {
    failure_ = std::move(error);
    return false;
  }

  const DownloadJob& job_;
  PartFile& file_;
  Sha256 hash_;
  uint64_t total_ = 0;
  uint64_t downloaded_ = 0;
  std::optional<DownloadError> failure_;
};

}  // namespace

std::string ModelFile::url(std::string_view hub) const { return fmt::format("{}{}{}", hub, hub_path, name); }

Json DownloadProgress::to_json() const {
  // The shortest text that reads back as the same float ("33.333336"), not
  // the double it widens to ("33.33333587646484").
  return Json{{"downloaded", downloaded}, {"total", total}, {"percentage", json_from_float(percentage)}};
}

DownloadJob model_download_job(const ModelFile& file, std::string_view hub, const std::filesystem::path& dir,
                               DownloadLog log) {
  DownloadJob job;
  job.url = file.url(hub);
  job.path = dir / file.name;
  job.size = file.size;
  job.sha256 = file.sha256;
  job.log = log;
  return job;
}

std::function<void(const DownloadProgress&)> progress_events(Shell* events, std::string event) {
  if (!events) return {};
  return [events, event = std::move(event)](const DownloadProgress& progress) {
    try {
      events->emit(event, progress.to_json());
    } catch (...) {
      // The download goes on without this event.
    }
  };
}

bool is_complete_file(const std::filesystem::path& path, uint64_t size) {
  std::error_code ec;
  auto length = std::filesystem::file_size(path, ec);
  return !ec && length == size;
}

Downloader::Downloader(std::shared_ptr<HttpClient> http, DownloadLimits limits)
    : http_(std::move(http)), limits_(limits) {}

std::expected<std::filesystem::path, DownloadError> Downloader::fetch(const DownloadJob& job) {
  auto fetched = download(job);
  if (fetched) return fetched;
  // A file of another size is never used (it is not the file we know, and a
  // shorter one would crash the engine): the person who put it there learns
  // why the download was tried, not only why it failed.
  DownloadError error = std::move(fetched.error());
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(job.path, ec);
  const auto size = regular ? std::filesystem::file_size(job.path, ec) : 0;
  if (regular && !ec && size != job.size)
    error.detail += fmt::format(
        ". The file {:?} is {} bytes, but {} must be exactly {} bytes: put the right file there, or download it "
        "when connected",
        job.path.string(), size, job.path.filename().string(), job.size);
  return std::unexpected(std::move(error));
}

std::expected<std::filesystem::path, DownloadError> Downloader::download(const DownloadJob& job) {
  const auto& log = job.log;
  auto already_there = [&] {
    QLOG_INFO(log.target, "{} already exists at {:?}", capitalized(log.noun), job.path.string());
  };
  if (is_complete_file(job.path, job.size)) {
    already_there();
    return job.path;
  }
  QLOG_INFO(log.target, "Downloading {} from {}", log.noun, job.url);
  if (auto err = create_private_dir(job.path.parent_path()))
    return std::unexpected(DownloadError::directory_creation_failed(*err));

  auto part_path = job.path;
  part_path += ".part";
  auto part = PartFile::acquire(part_path, [&] {
    QLOG_DEBUG(log.target, "Waiting for another download of {:?}", job.path.string());
  });
  if (!part) return std::unexpected(DownloadError::io_error(part.error()));
  // Whoever held the lock before us may have finished the file.
  if (is_complete_file(job.path, job.size)) {
    already_there();
    return job.path;
  }
  if (auto err = part->truncate()) return std::unexpected(DownloadError::io_error(*err));

  HttpRequest request;
  request.url = job.url;
  request.connect_timeout = limits_.connect_timeout;
  request.low_speed_bytes = limits_.low_speed_bytes;
  request.low_speed_window = limits_.low_speed_window;
  BodyWriter writer(job, *part);
  HttpHandlers handlers;
  handlers.on_head = [&](const HttpResponseHead& head) { return writer.on_head(head); };
  handlers.on_body = [&](std::string_view chunk) { return writer.on_body(chunk); };
  QUIRN_CHECK(writer.finish(http_->send(request, handlers)));
  if (auto err = part->commit(job.path)) return std::unexpected(DownloadError::io_error(*err));
  QLOG_INFO(log.target, "{} downloaded successfully to {:?}", capitalized(log.noun), job.path.string());
  return job.path;
}

}  // namespace quirn
