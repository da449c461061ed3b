/*
 * Finds, downloads, verifies and installs updates of the program. A check stores each newer
 * manifest under a fresh rid, and that number is what the later calls take: download fills the
 * entry's package after the signature, build name and ELF checks, and install writes that package
 * over the program file. The map of entries and the latest rid are guarded by mutex_, while each
 * entry has its own mutex for its download state. The long work, fetching and writing, runs with
 * neither of these held.
 */
#include "services/update/updater.h"

#include <strings.h>

#include <fmt/format.h>

#include <algorithm>

#include "core/http_status.h"
#include "core/log.h"
#include "services/update/program_file.h"

namespace quirn {
namespace {

constexpr const char* TARGET = "quirn_lib::services::updater";

// Nothing when `url` is an https:// address; else the refusal.
std::optional<UpdateError> insecure(std::string_view url) {
  if (url.size() > 8 && ::strncasecmp(url.data(), "https://", 8) == 0) return std::nullopt;
  std::string shown(url.substr(0, 200));
  return UpdateError{UpdateError::Kind::InsecureAddress, "only HTTPS addresses are used for updates (" + shown + ")"};
}

// The whole time a package of `size` bytes may take.
std::chrono::milliseconds package_deadline(const UpdaterConfig& config, uint64_t size) {
  // The rate is in bytes per second, and max keeps a rate of 0 from dividing by zero. 10,000,000
  // bytes at 100,000 per second add 100 seconds to the base time.
  double seconds = static_cast<double>(size) / static_cast<double>(std::max<uint64_t>(1, config.package_min_rate));
  return config.package_time_base + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

UpdateError request_error(const HttpError& e) {
  // An address the HTTP client itself refused is reported like one refused by insecure, not as a
  // failed connection.
  if (e.kind == HttpError::Kind::Refused) return {UpdateError::Kind::InsecureAddress, e.message};
  return {UpdateError::Kind::Request, e.message};
}

}  // namespace

Json AvailableUpdate::to_json() const {
  return Json{{"rid", rid},         {"available", true}, {"currentVersion", current_version},
              {"version", version}, {"date", date},      {"body", body},
              {"rawJson", raw}};
}

// key_ and current_ are parsed from config_, since the parameter has been moved from by then;
// config_ must therefore be declared before them in the class. A bad key or version does not fail
// here but is reported by the calls that need it.
Updater::Updater(UpdaterConfig config, std::shared_ptr<HttpClient> http)
    : config_(std::move(config)),
      http_(std::move(http)),
      key_(parse_minisign_public_key(config_.public_key)),
      current_(SemanticVersion::parse(config_.current_version)) {}

std::expected<UpdateManifest, UpdateError> Updater::fetch_manifest(const std::string& endpoint) {
  if (auto refused = insecure(endpoint)) return std::unexpected(*refused);
  HttpRequest request;
  request.url = endpoint;
  request.headers = {{"Accept", "application/json"}};
  request.connect_timeout = config_.limits.connect_timeout;
  request.timeout = config_.manifest_timeout;
  auto response = http_collect(*http_, request, config_.max_manifest_size);
  if (!response) return std::unexpected(request_error(response.error()));
  // The answer may come from another address than the one asked, after a redirect, so the final
  // address is checked too. An empty one stands for the endpoint itself.
  if (auto refused = insecure(response->head.url.empty() ? endpoint : response->head.url))
    return std::unexpected(*refused);
  if (response->head.status != 200)
    return std::unexpected(
        UpdateError{UpdateError::Kind::Request, "HTTP error: " + http_status_text(response->head.status)});
  auto manifest = parse_update_manifest(response->body);
  if (!manifest) return std::unexpected(UpdateError{UpdateError::Kind::Manifest, manifest.error()});
  return std::move(*manifest);
}

std::expected<std::optional<AvailableUpdate>, UpdateError> Updater::check() {
  if (!current_)
    return std::unexpected(UpdateError{UpdateError::Kind::Manifest, "the installed version is not a semantic version"});
  if (config_.endpoints.empty())
    return std::unexpected(UpdateError{UpdateError::Kind::Manifest, "no update address is configured"});
  std::optional<UpdateError> last;
  for (const auto& endpoint : config_.endpoints) {
    QLOG_INFO(TARGET, "Checking for updates at {}", endpoint);
    // Endpoints are asked in order, and the first readable manifest decides, even when it offers
    // nothing newer. Later ones are asked only after a failure.
    auto manifest = fetch_manifest(endpoint);
    if (!manifest) {
      QLOG_WARN(TARGET, "Update check failed: {}", manifest.error().display());
      last = manifest.error();
      continue;
    }
    if (manifest->version <= *current_) {
      {
        MutexLock lock(mutex_);
        // Only the latest rid is cleared. Entries from earlier checks stay in pending_ and can
        // still be used by their rid.
        latest_.reset();
      }
      QLOG_INFO(TARGET, "No update: the offered version {} is not newer than the installed {}", manifest->version_text,
                config_.current_version);
      return std::optional<AvailableUpdate>();
    }
    AvailableUpdate update;
    update.current_version = config_.current_version;
    update.version = manifest->version_text;
    update.date = manifest->pub_date;
    update.body = manifest->notes;
    // The fields are copied before the manifest is moved into its Pending entry below.
    update.raw = manifest->raw;
    {
      MutexLock lock(mutex_);
      // Two checks that find the same version give two rids, each with its own download state.
      update.rid = next_rid_++;
      latest_ = update.rid;
      pending_[update.rid] = std::make_shared<Pending>(std::move(*manifest));
    }
    QLOG_INFO(TARGET, "Update {} available (installed {})", update.version, update.current_version);
    return std::optional<AvailableUpdate>(std::move(update));
  }
  // The list is not empty and each pass that gets here has set last, so there is an error to
  // return: that of the last endpoint.
  return std::unexpected(*last);
}

std::expected<std::shared_ptr<Updater::Pending>, UpdateError> Updater::pending(int64_t rid) {
  MutexLock lock(mutex_);
  auto it = pending_.find(rid);
  if (it == pending_.end())
    return std::unexpected(UpdateError{UpdateError::Kind::UnknownUpdate,
                                       fmt::format("No update {} is known: check for updates first", rid)});
  // The shared pointer keeps the entry alive for its user even if install erases it from the map
  // meanwhile.
  return it->second;
}

std::expected<std::string, UpdateError> Updater::fetch_package(const UpdateManifest& manifest,
                                                               const UpdateProgress& on_progress) {
  if (auto refused = insecure(manifest.url)) return std::unexpected(*refused);
  if (!key_)
    return std::unexpected(
        UpdateError{UpdateError::Kind::Signature, "the configured public key is unusable: " + key_.error()});
  if (manifest.signature.empty())
    return std::unexpected(UpdateError{UpdateError::Kind::Signature, "the update has no signature"});

  HttpRequest request;
  request.url = manifest.url;
  request.connect_timeout = config_.limits.connect_timeout;
  request.low_speed_bytes = config_.limits.low_speed_bytes;
  request.low_speed_window = config_.limits.low_speed_window;
  // The largest package's deadline bounds the whole exchange; once the size
  // is announced, the package's own deadline is checked as the bytes come.
  request.timeout = package_deadline(config_, config_.max_package_size);
  const auto started = std::chrono::steady_clock::now();
  auto deadline = started + request.timeout;
  std::string bytes;
  // The handlers can only answer false to stop the transfer; this carries the reason out to the
  // code after send.
  std::optional<UpdateError> refused;
  DownloadProgress progress;
  HttpHandlers handlers;
  handlers.on_head = [&](const HttpResponseHead& head) {
    if (head.status != 200) {
      refused = UpdateError{UpdateError::Kind::Request, "HTTP error: " + http_status_text(head.status)};
      return false;
    }
    if (auto why = insecure(head.url.empty() ? manifest.url : head.url)) {
      refused = *why;
      return false;
    }
    // Refuses a package announced as too large before any of its body is stored.
    if (head.content_length && *head.content_length > config_.max_package_size) {
      refused = UpdateError{UpdateError::Kind::Package,
                            fmt::format("the package is larger than {} bytes", config_.max_package_size)};
      return false;
    }
    progress.total = head.content_length.value_or(0);
    // Without an announced length the deadline for the largest allowed package stays in force.
    if (head.content_length) deadline = started + package_deadline(config_, *head.content_length);
    return true;
  };
  handlers.on_body = [&](std::string_view chunk) {
    if (std::chrono::steady_clock::now() > deadline) {
      refused = UpdateError{UpdateError::Kind::Request,
                            fmt::format("the package did not arrive within {:.1f} seconds",
                                        std::chrono::duration<double>(deadline - started).count())};
      return false;
    }
    // Counted again as the bytes arrive, because the length may not have been announced or may be
    // wrong. The test comes before the append, so bytes never grows past the limit.
    if (bytes.size() + chunk.size() > config_.max_package_size) {
      refused = UpdateError{UpdateError::Kind::Package,
                            fmt::format("the package is larger than {} bytes", config_.max_package_size)};
      return false;
    }
    bytes.append(chunk);
    if (on_progress) {
      progress.downloaded = bytes.size();
      // 2,000,000 of 8,000,000 bytes give 25.0. When the total is unknown it is 0, and the
      // percentage stays 0 instead of dividing by it.
      progress.percentage =
          progress.total ? static_cast<float>(static_cast<double>(progress.downloaded) / progress.total * 100.0) : 0.0f;
      on_progress(progress);
    }
    return true;
  };
  QLOG_INFO(TARGET, "Downloading update {} from {}", manifest.version_text, manifest.url);
  auto sent = http_->send(request, handlers);
  // Looked at before the result of send, so the precise reason wins over the general error of a
  // stopped transfer.
  if (refused) return std::unexpected(*refused);
  if (!sent) return std::unexpected(request_error(sent.error()));

  // A valid signature alone is not enough: with 1.0.4 offered, a package signed as "quirn 1.0.3
  // linux-x86_64" passes here and is refused by names_build below.
  auto verified = verify_minisign(*key_, manifest.signature, bytes);
  if (!verified) return std::unexpected(UpdateError{UpdateError::Kind::Signature, verified.error()});
  // The signature covers the bytes and the comment naming the build: the
  // build must be the one offered, for this platform.
  if (!names_build(*verified, manifest.version_text, config_.platform))
    return std::unexpected(UpdateError{UpdateError::Kind::Signature,
                                       fmt::format("the signature is for the build \"{}\", not for Quirn {} on {}",
                                                   verified->substr(0, 200), manifest.version_text, config_.platform)});
  if (auto runs_here = check_program_package(bytes, config_.reference_program); !runs_here)
    return std::unexpected(runs_here.error());
  QLOG_INFO(TARGET, "Update {} downloaded and verified ({} bytes; {})", manifest.version_text, bytes.size(), *verified);
  return bytes;
}

std::expected<void, UpdateError> Updater::download(int64_t rid, const UpdateProgress& on_progress) {
  auto update = pending(rid);
  if (!update) return std::unexpected(update.error());
  const UpdateManifest& manifest = (*update)->manifest;
  {
    MutexLock lock((*update)->mutex);
    // A package that is already there is a success at once, without any progress call.
    if ((*update)->package) return {};
    // Tested and set under one lock, so of two calls at the same time only one fetches. The lock
    // is then let go, and the other call is refused at once instead of waiting for the transfer.
    if ((*update)->downloading)
      return std::unexpected(UpdateError{UpdateError::Kind::UnknownUpdate,
                                         "Update " + manifest.version_text + " is already being downloaded"});
    (*update)->downloading = true;
  }
  // Nothing is fetched for a program file that could not be replaced anyway.
  std::expected<std::string, UpdateError> bytes = std::unexpected(UpdateError{UpdateError::Kind::Request, ""});
  // Both branches replace the initial error in bytes and meet below, where downloading is cleared.
  // A return from in between would leave the flag set and block later tries for this rid.
  if (auto replaceable = check_program_replaceable(config_.program); !replaceable)
    bytes = std::unexpected(replaceable.error());
  else
    bytes = fetch_package(manifest, on_progress);
  MutexLock lock((*update)->mutex);
  (*update)->downloading = false;
  // The entry stays in pending_ after a failure, so the same rid can be downloaded again.
  if (!bytes) {
    QLOG_WARN(TARGET, "Update download failed: {}", bytes.error().display());
    return std::unexpected(bytes.error());
  }
  (*update)->package = std::move(*bytes);
  return {};
}

std::expected<void, UpdateError> Updater::install(int64_t rid) {
  auto update = pending(rid);
  if (!update) return std::unexpected(update.error());
  // Lets one installation run at a time. It is taken before the entry's mutex and mutex_, and new
  // code should keep that order to avoid a deadlock.
  MutexLock busy(install_mutex_);
  const auto& manifest = (*update)->manifest;
  std::shared_ptr<const std::string> package;
  {
    MutexLock lock((*update)->mutex);
    // This pointer shares ownership of the whole entry but points at its package, so the bytes are
    // not copied. They can be read after the lock is released because download does not touch a
    // package once it is set.
    if ((*update)->package) package = std::shared_ptr<const std::string>(*update, &*(*update)->package);
  }
  if (!package)
    return std::unexpected(
        UpdateError{UpdateError::Kind::UnknownUpdate, "Update " + manifest.version_text + " has not been downloaded"});
  // Compared again right before writing, so install itself holds the rule that a version only goes
  // up; an equal one is refused too.
  if (!current_ || manifest.version <= *current_)
    return std::unexpected(
        UpdateError{UpdateError::Kind::NotNewer, fmt::format("the version {} is not newer than the installed {}",
                                                             manifest.version_text, config_.current_version)});
  // On failure the entry and its package stay, so the installation can be tried again without
  // another download.
  if (auto replaced = replace_program_file(config_.program, *package); !replaced) {
    QLOG_ERROR(TARGET, "Update install failed: {}", replaced.error().display());
    return std::unexpected(replaced.error());
  }
  QLOG_INFO(TARGET, "Installed Quirn {} into {}", manifest.version_text, config_.program.string());
  MutexLock lock(mutex_);
  pending_.erase(rid);
  // A later check may have set another rid: installing 1 while latest_ is 2 must leave the 2.
  if (latest_ == rid) latest_.reset();
  return {};
}

std::optional<int64_t> Updater::latest_update() {
  MutexLock lock(mutex_);
  return latest_;
}

std::expected<void, UpdateError> Updater::download_and_install(int64_t rid, const UpdateProgress& on_progress) {
  // Since download succeeds at once for a package it already has, calling this again after a
  // failed installation goes straight to install.
  if (auto downloaded = download(rid, on_progress); !downloaded) return downloaded;
  return install(rid);
}

}  // namespace quirn
