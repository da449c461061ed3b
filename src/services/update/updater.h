// Quirn's self-updater: asks the update manifest whether a newer version
// exists, downloads its package with progress, verifies the package's
// minisign signature over the downloaded bytes (held in memory, never written
// anywhere before they verify) and replaces the program file atomically.
//
// Refused, with the program file left as it was: an address that is not
// HTTPS (the manifest, the package, or where a redirect leads), a package
// without a signature or whose signature does not verify under the configured
// public key (wrong key, tampered bytes, altered trusted comment), a signature
// whose trusted comment does not name the offered version, as the manifest
// writes it, for this platform (see names_build), a version that is not newer
// than the installed one, a package that is not a program for this machine
// (an ELF executable of the running program's class, byte order and machine,
// of a plausible size: see check_program_package), a package that
// does not arrive within its deadline, and a program file this user cannot
// replace (a system-wide installation, which is updated through the package
// manager instead).
//
// A check remembers what it found under a number (`rid`) that download and
// install name (or the latest check's, when the page names none); the page
// restarts Quirn once install has succeeded.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/thread_annotations.h"
#include "platform/http_client.h"
#include "services/download/downloader.h"
#include "services/update/minisign.h"
#include "services/update/update_error.h"
#include "services/update/update_manifest.h"

namespace quirn {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // HTTPS addresses of the manifest, tried in order
  std::string public_key;              // base64 of a minisign public-key file
  std::string current_version;         // the installed version
  std::filesystem::path program;       // the program file an update replaces
  uint64_t max_package_size = 512ull * 1024 * 1024;
  size_t max_manifest_size = 64 * 1024;
  std::chrono::milliseconds manifest_timeout{30'000};
  DownloadLimits limits;
  // The package must arrive within package_time_base plus the time its size
  // (as announced, else max_package_size) takes at package_min_rate.
  std::chrono::milliseconds package_time_base{60'000};
  uint64_t package_min_rate = 32 * 1024;  // bytes per second
  std::string platform{update_platform_key()};
  // The program whose machine a package must be for.
  std::filesystem::path reference_program = "/proc/self/exe";
};

// What a check found: the update object the page is answered with.
struct AvailableUpdate {
  int64_t rid = 0;
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  Json raw;

  // {"rid", "available": true, "currentVersion", "version", "date", "body", "rawJson"}
  Json to_json() const;
};

using UpdateProgress = std::function<void(const DownloadProgress&)>;

class Updater {
 public:
  Updater(UpdaterConfig config, std::shared_ptr<HttpClient> http);

  // The newer update the manifest offers, or nothing when the offered version
  // is not newer than the installed one. Blocking.
  std::expected<std::optional<AvailableUpdate>, UpdateError> check();
  // Downloads and verifies the package of update `rid`; `on_progress` (may be
  // empty) gets the bytes received so far after each chunk. Blocking, but
  // holds no lock while the package arrives: checks and other updates answer
  // meanwhile; a second download of the same update is refused while one runs.
  // Done again only when the earlier download failed.
  std::expected<void, UpdateError> download(int64_t rid, const UpdateProgress& on_progress);
  // Puts the downloaded, verified package in place of the program file.
  std::expected<void, UpdateError> install(int64_t rid);
  std::expected<void, UpdateError> download_and_install(int64_t rid, const UpdateProgress& on_progress);

  // The rid of the update the latest successful check found, if it found one.
  std::optional<int64_t> latest_update();

 private:
  // One update the latest checks offered. Its own lock keeps a download's
  // bookkeeping apart from the updater's; the package, once set, never changes.
  struct Pending {
    explicit Pending(UpdateManifest m) : manifest(std::move(m)) {}
    const UpdateManifest manifest;
    Mutex mutex;
    std::optional<std::string> package GUARDED_BY(mutex);  // verified bytes, once downloaded
    bool downloading GUARDED_BY(mutex) = false;
  };

  std::expected<UpdateManifest, UpdateError> fetch_manifest(const std::string& endpoint);
  std::expected<std::string, UpdateError> fetch_package(const UpdateManifest& manifest,
                                                        const UpdateProgress& on_progress);
  std::expected<std::shared_ptr<Pending>, UpdateError> pending(int64_t rid);

  const UpdaterConfig config_;
  const std::shared_ptr<HttpClient> http_;
  const std::expected<MinisignPublicKey, std::string> key_;
  std::optional<SemanticVersion> current_;

  Mutex mutex_;
  int64_t next_rid_ GUARDED_BY(mutex_) = 1;
  std::optional<int64_t> latest_ GUARDED_BY(mutex_);
  std::map<int64_t, std::shared_ptr<Pending>> pending_ GUARDED_BY(mutex_);
  Mutex install_mutex_;  // one install at a time
};

}  // namespace quirn
