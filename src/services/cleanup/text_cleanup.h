// One cleanup of a dictated text, as the dictation and the
// cleanup_transcription command both run it: the stored cloud provider when
// there is one, else the local model, on a worker that the caller waits for
// only until a time limit kept by the timer queue.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/executor.h"
#include "core/timer_queue.h"
#include "services/cleanup/cloud_provider.h"

namespace quirn {

class CloudCleanup;
class LlmCleanup;

// What to rewrite and how.
struct CleanupRequest {
  std::string text;
  std::string preset;
  std::string locale;
  std::optional<std::string> profile;  // the speaking-style profile
};

// Rewriting a text. Both calls block and run on a worker that the caller may
// stop waiting for: they must only use what they own or what lives as long
// as the cleaner, and should end early once `stop` is requested (their
// result is then dropped).
class TextCleaner {
 public:
  virtual ~TextCleaner() = default;
  // With the local model. Error: the local cleanup's display text.
  virtual std::expected<std::string, std::string> cleanup_local(const CleanupRequest& request,
                                                                std::stop_token stop) = 0;
  // With a cloud provider. Error: the provider error's text, without the key.
  virtual std::expected<std::string, std::string> cleanup_cloud(const CleanupRequest& request,
                                                                const CloudProvider& provider,
                                                                std::stop_token stop) = 0;
};

// The local model (LlmCleanup) and the cloud providers (CloudCleanup). Both
// are shared with workers the caller may stop waiting for, which keep them
// alive until they end; a stop request ends a local run at its next step and
// a cloud transfer within about 100 ms.
class ServiceCleaner : public TextCleaner {
 public:
  ServiceCleaner(std::shared_ptr<const LlmCleanup> local, std::shared_ptr<const CloudCleanup> cloud)
      : local_(std::move(local)), cloud_(std::move(cloud)) {}
  std::expected<std::string, std::string> cleanup_local(const CleanupRequest& request, std::stop_token stop) override;
  std::expected<std::string, std::string> cleanup_cloud(const CleanupRequest& request, const CloudProvider& provider,
                                                        std::stop_token stop) override;

 private:
  std::shared_ptr<const LlmCleanup> local_;
  std::shared_ptr<const CloudCleanup> cloud_;
};

enum class CleanupOutcome {
  Cleaned,   // the cleaner answered with text
  Failed,    // the cleaner answered with an error (or threw)
  TimedOut,  // no answer within the limit
  Empty,     // the cleaner's answer is blank
};

struct CleanupResult {
  CleanupOutcome outcome;
  // Cleaned and Empty: the cleaner's answer as given; Failed: its error
  // text; TimedOut: nothing.
  std::string text;
};

// Where a cleanup runs and what keeps its time.
struct CleanupWorkers {
  Executor& blocking;  // the cleanup itself; never joined
  TimerQueue& timers;  // the time limit
};

// Runs `request` on `workers.blocking` (with `cloud`, else locally) and waits
// for its answer or for `limit` to pass on `workers.timers`, whichever comes
// first. At the limit the run's stop is requested and the caller goes on at
// once; the run's answer, whenever it comes, is dropped. Nothing ever waits
// for an abandoned run, so the cleaner is shared with it. The timer's task
// needs a free thread of the timer queue's executor to fire.
CleanupResult clean_text(std::shared_ptr<TextCleaner> cleaner, CleanupRequest request,
                         std::optional<CloudProvider> cloud, const CleanupWorkers& workers,
                         std::chrono::milliseconds limit);

}  // namespace quirn
